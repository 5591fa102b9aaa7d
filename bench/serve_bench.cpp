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
  Server(const std::string& exe, const std::string& repo) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
  double peak_rss_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
  }

 private:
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
  auto root = tw::index::resolve_repo_root(repo);
  if (!root) die("bad repository " + repo);
  const tw::Config config = tw::Config::load(root->path);
  tw::Database db = tw::bench::must(tw::Database::open(root->path / ".tarn-wick/index.db"));
  const int64_t repo_id = tw::bench::must(db.upsert_repo(root->alias, root->path.native()));
  auto start = Clock::now();
  tw::index::Indexer indexer(tw::index::options_from_config(config));
  auto stats = indexer.index_repo(db, repo_id, root->path);
  if (!stats) die("index run failed");
  const double index_ms = ms_since(start);
  // Best of three: the read alone, and the read with the build; the difference is the build.
  double read_ms = 1e300;
  double load_ms = 1e300;
  tw::CodeGraph graph;
  for (int run = 0; run < 3; ++run) {
    read_ms = std::min(read_ms, tw::bench::read_only_ms(db, repo_id));
    start = Clock::now();
    graph = tw::bench::must(tw::load_graph(db, repo_id));
    load_ms = std::min(load_ms, ms_since(start));
  }
  start = Clock::now();
  tw::centrality::compute_pagerank(graph, static_cast<uint32_t>(config.pagerank_iterations),
                                   config.pagerank_damping);
  const double pagerank_ms = ms_since(start);
  std::printf(
      "%s: initialize answered %.0f ms after start; serving peak RSS %.1f MB\n"
      "  in-process: index run %.0f ms (%llu files changed, %llu unchanged) | node+edge read %.0f "
      "ms | graph build %.0f ms (read+build %.0f ms) | PageRank %.0f ms | nodes %u edges %u\n",
      repo.c_str(), initialize_ms, rss, index_ms,
      static_cast<unsigned long long>(stats->files_indexed),
      static_cast<unsigned long long>(stats->files_unchanged), read_ms, load_ms - read_ms, load_ms,
      pagerank_ms, graph.node_count(), graph.digraph.edge_count());
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 4) die("usage: serve_bench roundtrip|startup EXE REPO [COUNT]");
  const std::string mode = argv[1];
  if (mode == "roundtrip") {
    roundtrip(argv[2], argv[3], argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2000);
  } else if (mode == "startup") {
    startup(argv[2], argv[3]);
  } else {
    die("unknown mode " + mode);
  }
  return 0;
}
