// The server over pipes, as an agent drives it: the real executable started with `serve`, one
// request written and its answer read at a time.
// Usage: serve_bench roundtrip EXE REPO [COUNT]   p50/p99/mean of tools/list and of a small
//                                                  tools/call (smart_read of src/small.py)
//                                                  (the call only when the file exists)
//        serve_bench startup EXE REPO              time from start to the answer of
//                                                  `initialize` on a warm index, peak RSS of the
//                                                  serving process, and the start-up's share
//                                                  measured in this process: index run, node and
//                                                  edge read, graph build, PageRank
//        serve_bench edit EXE REPO FILE LOG [EDITS] on a warm index: the no-change index run,
//                                                  then EDITS times (3 by default) one edit of
//                                                  FILE (a new function appended) and one tool
//                                                  call: write to answer, the debounce apart, the
//                                                  server's split (read from its log LOG), its
//                                                  RSS at start and peak during the edit, and
//                                                  its anonymous and file-backed resident memory
//                                                  (the index's map and the executable's pages:
//                                                  the kernel's page cache) before the edit and
//                                                  after the answer
// Run a Release build; REPO must be a copy (the server writes its data folder).
#include "tw/core/config.h"
#include "tw/graph/centrality.h"
#include "tw/graph/load.h"
#include "tw/index/indexer.h"
#include "tw/index/repo_root.h"
#include "tw/store/db.h"

#include "graph_read.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "serve_bench: %s\n", message.c_str());
  std::exit(1);
}

// A running `serve` with its standard input and output on pipes; its log goes to /dev/null.
class Server {
 public:
  Server(const std::string& exe, const std::string& repo, const std::string& log = "/dev/null") {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {exe, "serve", "--repo", repo};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      die("cannot start " + exe);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }

  ~Server() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  // Writes one request line and reads the answer line.
  std::string call(const std::string& request) {
    std::string line = request + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t put = ::write(to_, line.data() + done, line.size() - done);
      if (put <= 0) die("write to the server failed");
      done += static_cast<size_t>(put);
    }
    return read_line();
  }

  // Peak resident memory of the server so far, in MB.
  double peak_rss_mb() const { return status_mb("VmHWM:"); }
  // Resident memory of the server now, in MB.
  double rss_mb() const { return status_mb("VmRSS:"); }
  // Resident memory by kind now, in MB: "RssAnon:", "RssFile:" (mapped files, the index
  // database's map among them: pages of the kernel's cache) or "RssShmem:".
  double rss_part_mb(const std::string& key) const { return status_mb(key); }
  // Starts the peak over again from the current resident memory.
  void reset_peak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  double status_mb(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return 0.0;
  }

  std::string read_line() {
    while (true) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) die("the server closed its output");
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
const std::string kSmallCall =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"smart_read","arguments":{"file":"src/small.py","query":"add"}}})";

void report_latency(const char* label, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  double sum = 0;
  for (double value : micros) sum += value;
  std::printf("%-26s p50 %8.1f us  p99 %8.1f us  mean %8.1f us  (%zu calls)\n", label,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], sum / micros.size(),
              micros.size());
}

void roundtrip(const std::string& exe, const std::string& repo, size_t count) {
  Server server(exe, repo);
  server.call(kInitialize);
  std::vector<std::pair<const char*, std::string>> requests = {{"tools/list", kToolsList}};
  // The small tool call reads src/small.py of the small repository.
  if (std::filesystem::exists(std::filesystem::path(repo) / "src/small.py")) {
    requests.emplace_back("tools/call smart_read", kSmallCall);
  }
  for (const auto& [label, request] : requests) {
    std::vector<double> micros;
    for (size_t i = 0; i < count; ++i) {
      const auto start = Clock::now();
      const std::string answer = server.call(request);
      micros.push_back(ms_since(start) * 1000.0);
      if (answer.find("\"error\"") != std::string::npos ||
          answer.find("isError") != std::string::npos) {
        die("unexpected answer: " + answer.substr(0, 200));
      }
    }
    report_latency(label, micros);
  }
}

// Node and edge read, graph build and PageRank of the repository, measured in this process: the
// read alone and the read with the build best of three, the difference being the build.
struct GraphSplit {
  double read_ms = 1e300;
  double build_ms = 0;
  double load_ms = 1e300;
  double pagerank_ms = 0;
  uint32_t nodes = 0;
  uint32_t edges = 0;
};

GraphSplit graph_split(tw::Database& db, int64_t repo_id, const tw::Config& config) {
  GraphSplit split;
  tw::CodeGraph graph;
  for (int run = 0; run < 3; ++run) {
    split.read_ms = std::min(split.read_ms, tw::bench::read_only_ms(db, repo_id));
    const auto start = Clock::now();
    graph = tw::bench::must(tw::load_graph(db, repo_id));
    split.load_ms = std::min(split.load_ms, ms_since(start));
  }
  split.build_ms = split.load_ms - split.read_ms;
  const auto start = Clock::now();
  tw::centrality::compute_pagerank(graph, static_cast<uint32_t>(config.pagerank_iterations),
                                   config.pagerank_damping);
  split.pagerank_ms = ms_since(start);
  split.nodes = graph.node_count();
  split.edges = graph.digraph.edge_count();
  return split;
}

// The repository's index opened in this process.
struct LocalIndex {
  std::filesystem::path root;
  tw::Config config;
  tw::Database db;
  int64_t repo_id;
};

LocalIndex open_local(const std::string& repo) {
  auto root = tw::index::resolve_repo_root(repo);
  if (!root) die("bad repository " + repo);
  tw::Config config = tw::Config::load(root->path);
  tw::Database db = tw::bench::must(tw::Database::open(root->path / ".tarn-wick/index.db"));
  const int64_t repo_id = tw::bench::must(db.upsert_repo(root->alias, root->path.native()));
  return {root->path, std::move(config), std::move(db), repo_id};
}

// One index run in this process; its time in ms.
double timed_run(LocalIndex& local, tw::index::IndexStats* stats_out = nullptr) {
  const auto start = Clock::now();
  tw::index::Indexer indexer(tw::index::options_from_config(local.config));
  auto stats = indexer.index_repo(local.db, local.repo_id, local.root);
  if (!stats) die("index run failed");
  if (stats_out != nullptr) *stats_out = *stats;
  return ms_since(start);
}

void startup(const std::string& exe, const std::string& repo) {
  double initialize_ms = 0;
  double rss = 0;
  {
    const auto start = Clock::now();
    Server server(exe, repo);
    const std::string answer = server.call(kInitialize);
    initialize_ms = ms_since(start);
    if (answer.find("protocolVersion") == std::string::npos) die("bad answer: " + answer);
    server.call(kToolsList);
    rss = server.peak_rss_mb();
  }
  // The same start-up steps in this process, each timed (the index is warm: nothing changed).
  LocalIndex local = open_local(repo);
  tw::index::IndexStats stats;
  const double index_ms = timed_run(local, &stats);
  const GraphSplit split = graph_split(local.db, local.repo_id, local.config);
  std::printf(
      "%s: initialize answered %.0f ms after start; serving peak RSS %.1f MB\n"
      "  in-process: index run %.0f ms (%llu files changed, %llu unchanged) | node+edge read %.0f "
      "ms | graph build %.0f ms (read+build %.0f ms) | PageRank %.0f ms | nodes %u edges %u\n",
      repo.c_str(), initialize_ms, rss, index_ms,
      static_cast<unsigned long long>(stats.files_indexed),
      static_cast<unsigned long long>(stats.files_unchanged), split.read_ms, split.build_ms,
      split.load_ms, split.pagerank_ms, split.nodes, split.edges);
}

// The number before `unit` that follows the last `key` in `text`; -1 when absent.
double logged(const std::string& text, const std::string& key, const std::string& unit = "ms") {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return -1;
  const size_t from = at + key.size();
  const size_t end = text.find(unit, from);
  if (end == std::string::npos) return -1;
  return std::strtod(text.substr(from, end - from).c_str(), nullptr);
}

// Seconds since midnight UTC of the log line holding `key` ("...THH:MM:SS.ffffffZ" first on the
// line); -1 when absent.
double logged_time(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return -1;
  const size_t line = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const size_t clock = text.find('T', line);
  if (clock == std::string::npos || clock + 9 > at) return -1;
  return std::stod(text.substr(clock + 1, 2)) * 3600 + std::stod(text.substr(clock + 4, 2)) * 60 +
         std::strtod(text.substr(clock + 7, 9).c_str(), nullptr);
}

double seconds_of_day_utc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::fmod(std::chrono::duration<double>(now).count(), 86400.0);
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file with a new symbol `name`: a method before a Java file's last "}", a function
// appended to a Go file, a comment appended to anything else.
std::string edited(std::string text, const std::string& path, const std::string& name) {
  if (path.ends_with(".java")) {
    const size_t last = text.rfind('}');
    if (last != std::string::npos) {
      return text.insert(last, "    void " + name + "() { toString(); }\n");
    }
  }
  if (path.ends_with(".go")) return text + "\nfunc " + name + "() { println() }\n";
  return text + "\n// " + name + "\n";
}

void write_whole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) die("cannot write " + path);
}

std::string smart_read_call(int id, const std::string& file, const std::string& query) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"smart_read","arguments":{"file":")" + file +
         R"(","query":")" + query + R"("}}})";
}

void edit(const std::string& exe, const std::string& repo, const std::string& file,
          const std::string& log, size_t edits) {
  LocalIndex local = open_local(repo);
  double no_change_ms = 1e300;
  for (int run = 0; run < 3; ++run) no_change_ms = std::min(no_change_ms, timed_run(local));
  const double debounce = static_cast<double>(local.config.watch_debounce_ms);
  const std::string full = (local.root / file).string();
  std::printf("%s: no-change index run %.0f ms (best of 3); debounce %.0f ms; edited %s\n",
              repo.c_str(), no_change_ms, debounce, file.c_str());
  std::printf("  %-5s %9s %9s %9s %9s %7s %7s %9s %9s %7s %9s %9s %9s\n", "edit", "write>ans",
              "wait", "-wait", "walk+hash", "filter", "parse", "db write", "rows read", "build",
              "PageRank", "RSS start", "RSS peak");
  {
    Server server(exe, repo, log);
    server.call(kInitialize);
    // The same call without an edit: what the answer costs by itself.
    double call_ms = 1e300;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      server.call(smart_read_call(run + 1, file, "twBenchEdit"));
      call_ms = std::min(call_ms, ms_since(start));
    }
    std::printf("  the tool call without an edit: %.0f ms (best of 5)\n", call_ms);
    for (size_t n = 1; n <= edits; ++n) {
      // Settle, then the edit's peak starts from the resident memory of an idle server.
      server.call(kToolsList);
      const size_t log_from = read_whole(log).size();
      server.reset_peak();
      const double rss_start = server.rss_mb();
      const double anon_start = server.rss_part_mb("RssAnon:");
      const double file_start = server.rss_part_mb("RssFile:");
      const std::string name = "twBenchEdit" + std::to_string(n);
      const std::string text = edited(read_whole(full), file, name);
      const auto written = Clock::now();
      const double written_utc = seconds_of_day_utc();
      write_whole(full, text);
      // The watcher's event is on its way by the time the request is read.
      ::usleep(20000);
      const std::string answer = server.call(smart_read_call(static_cast<int>(n + 10), file, name));
      const double total = ms_since(written);
      if (answer.find("isError") != std::string::npos) die("tool error: " + answer.substr(0, 300));
      const std::string lines = read_whole(log).substr(log_from);
      if (lines.find("Watch: re-indexed") == std::string::npos) {
        die("the call was answered without a re-index; log:\n" + lines);
      }
      // The wait before the re-index starts: the request's 20 ms, then the debounce quiet period.
      const double waited = (logged_time(lines, "Watch: re-indexing") - written_utc) * 1000.0;
      std::printf(
          "  %-5zu %9.0f %9.0f %9.0f %9.0f %7.0f %7.0f %9.0f %9.0f %7.0f %9.0f %9.1f %9.1f\n", n,
          total, waited, total - waited,
          logged(lines, "Phase 1 (walk): ") + logged(lines, "Phase 2 (hash+read): "),
          logged(lines, "Phase 3 (filter unchanged): "), logged(lines, "Phase 4 (parse): "),
          logged(lines, "Phase 5 (db insert): "), logged(lines, "rows read in "),
          logged(lines, "built in "), logged(lines, "PageRank in "), rss_start,
          server.peak_rss_mb());
      std::printf("        resident after the answer: anon %.1f -> %.1f MB, file %.1f -> %.1f MB\n",
                  anon_start, server.rss_part_mb("RssAnon:"), file_start,
                  server.rss_part_mb("RssFile:"));
    }
  }
  const GraphSplit split = graph_split(local.db, local.repo_id, local.config);
  std::printf(
      "  in-process after the edits: node+edge read %.0f ms | graph build %.0f ms | PageRank %.0f "
      "ms | nodes %u edges %u\n",
      split.read_ms, split.build_ms, split.pagerank_ms, split.nodes, split.edges);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 4) die("usage: serve_bench roundtrip|startup|edit EXE REPO [COUNT|FILE LOG [EDITS]]");
  const std::string mode = argv[1];
  if (mode == "roundtrip") {
    roundtrip(argv[2], argv[3], argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2000);
  } else if (mode == "startup") {
    startup(argv[2], argv[3]);
  } else if (mode == "edit" && argc >= 6) {
    edit(argv[2], argv[3], argv[4], argv[5], argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 3);
  } else {
    die("unknown mode " + mode);
  }
  return 0;
}
