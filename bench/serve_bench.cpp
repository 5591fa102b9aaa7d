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
//        serve_bench tools EXE REPO LOG [ANSWERS]  on a warm index, with the watch on: start to
//                                                  `initialize` answered; the first call and the
//                                                  median of 5 later calls of each public tool
//                                                  and router action (and of smart_read), their
//                                                  arguments chosen from the index; then for each
//                                                  of them one edit of one file (a new function
//                                                  appended) and the call: write to answer less
//                                                  the wait before the re-index (read from the
//                                                  server's log LOG); peak RSS; a Markdown table.
//                                                  ANSWERS: a folder for each first answer's text
// Run a Release build; REPO must be a copy (the server writes its data folder).
#include "tw/core/child_process.h"
#include "tw/core/config.h"
#include "tw/core/saturate.h"
#include "tw/core/unique_fd.h"
#include "tw/graph/centrality.h"
#include "tw/graph/symbol_table.h"
#include "tw/index/indexer.h"
#include "tw/index/repo_root.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"
#include "tw/store/test_access.h"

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
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <re2/re2.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
    const tw::UniqueFd err(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!err.valid()) die("cannot open " + log);
    tw::Result<pid_t> started = tw::child_process::spawn({.argv = {exe, "serve", "--repo", repo},
                                                          .stdin_fd = in[0],
                                                          .stdout_fd = out[1],
                                                          .stderr_fd = err.get(),
                                                          .default_signals = false});
    if (!started) die("cannot start " + exe);
    pid_ = *started;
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
    send(request);
    return read_line();
  }

  // Writes one request line and reads lines until the answer with `id`, skipping late answers of
  // earlier requests; nothing when no answer came within `timeout_ms`.
  std::optional<std::string> call_until(const std::string& request, int64_t id, int timeout_ms) {
    send(request);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      std::optional<std::string> line = read_line_until(deadline);
      if (!line) return std::nullopt;
      const nlohmann::json answer = nlohmann::json::parse(*line, nullptr, false);
      if (answer.is_object() && answer.value("id", nlohmann::json()) == id) return line;
    }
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

  void send(const std::string& request) {
    std::string line = request + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t put = ::write(to_, line.data() + done, line.size() - done);
      if (put <= 0) die("write to the server failed");
      done += static_cast<size_t>(put);
    }
  }

  // The next line, or nothing when none is complete by `deadline`.
  std::optional<std::string> read_line_until(Clock::time_point deadline) {
    while (buffer_.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready = {from_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      fill();
    }
    return read_line();
  }

  void fill() {
    char chunk[65536];
    const ssize_t got = ::read(from_, chunk, sizeof chunk);
    if (got <= 0) die("the server closed its output");
    buffer_.append(chunk, static_cast<size_t>(got));
  }

  std::string read_line() {
    while (true) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      fill();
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
    graph = tw::bench::must(tw::SymbolTable::read(db, repo_id)).build();
    split.load_ms = std::min(split.load_ms, ms_since(start));
  }
  split.build_ms = split.load_ms - split.read_ms;
  const auto start = Clock::now();
  tw::centrality::compute_pagerank(graph, tw::saturate_cast<uint32_t>(config.pagerank_iterations),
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
  const int64_t repo_id =
      tw::bench::must(tw::store::repos::upsert_repo(db, root->alias, root->path.native()));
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
// appended to a Go, C, C++, Python, Rust or JavaScript file, a comment appended to anything else.
std::string edited(std::string text, const std::string& path, const std::string& name) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension == ".java") {
    const size_t last = text.rfind('}');
    if (last != std::string::npos) {
      return text.insert(last, "    void " + name + "() { toString(); }\n");
    }
  }
  if (extension == ".go") return text + "\nfunc " + name + "() { println() }\n";
  for (const char* c_like : {".c", ".h", ".cc", ".cpp", ".hpp", ".cxx", ".hh"}) {
    if (extension == c_like) return text + "\nint " + name + "(void) { return 0; }\n";
  }
  if (extension == ".py") return text + "\n\ndef " + name + "():\n    return 0\n";
  if (extension == ".rs") return text + "\nfn " + name + "() {}\n";
  for (const char* script : {".js", ".jsx", ".ts", ".tsx"}) {
    if (extension == script) return text + "\nfunction " + name + "() { return 0; }\n";
  }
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

// --- The tools mode: every public tool and router action over stdio. ---

using Json = nlohmann::json;

constexpr int kLaterCalls = 5;
constexpr int kCallTimeoutMs = 300000;
// The pause between an edit's write and the request: the watcher's event is on its way by then.
constexpr int kEditPauseMs = 20;

// What the calls name, chosen from the copy's index: the function or method of the tree's main
// language (the language of most files) with the most calls resolved to its FQN (ties: the
// smaller FQN), the file that holds it, and the start of a call chain that reaches it (a caller
// of a caller when there is one, else a caller, else itself).
struct Probe {
  std::string language;
  std::string fqn;
  std::string name;
  std::string file;
  int64_t line = 0;
  int64_t callers = 0;
  std::string trace_from;
  int64_t files = 0;
  int64_t nodes = 0;
  int64_t edges = 0;
};

std::optional<std::string> first_text(tw::Database& db, const std::string& sql,
                                      const std::string& bound) {
  auto stmt = tw::bench::must(tw::DatabaseTestAccess::prepare(db, sql));
  stmt.bind_text(1, bound);
  if (!tw::bench::must(stmt.step())) return std::nullopt;
  return tw::bench::must(stmt.column_text(0));
}

int64_t count_of(tw::Database& db, const std::string& sql) {
  auto stmt = tw::bench::must(tw::DatabaseTestAccess::prepare(db, sql));
  if (!tw::bench::must(stmt.step())) return 0;
  return tw::bench::must(stmt.column_int64(0));
}

// A function or method that calls `fqn` (the smallest FQN), when there is one.
std::optional<std::string> caller_of(tw::Database& db, const std::string& fqn) {
  return first_text(db,
                    "SELECT n.fqn FROM edges e JOIN nodes n ON n.fqn = e.source_fqn "
                    "WHERE e.target_fqn = ?1 AND e.kind = 'calls' AND e.source_fqn <> ?1 "
                    "AND n.kind IN ('function', 'method') ORDER BY n.fqn LIMIT 1",
                    fqn);
}

Probe choose_probe(const std::filesystem::path& root) {
  tw::Database db = tw::bench::must(tw::Database::open(root / ".tarn-wick/index.db"));
  Probe probe;
  probe.files = count_of(db, "SELECT COUNT(*) FROM files");
  probe.nodes = count_of(db, "SELECT COUNT(*) FROM nodes");
  probe.edges = count_of(db, "SELECT COUNT(*) FROM edges");
  auto language = tw::bench::must(tw::DatabaseTestAccess::prepare(
      db, "SELECT language FROM files GROUP BY language ORDER BY COUNT(*) DESC, language LIMIT 1"));
  if (!tw::bench::must(language.step())) die("the index holds no file");
  probe.language = tw::bench::must(language.column_text(0));
  auto hub = tw::bench::must(tw::DatabaseTestAccess::prepare(
      db,
      "SELECT n.fqn, n.name, f.path, n.start_row, COUNT(*) AS callers FROM nodes n "
      "JOIN files f ON f.id = n.file_id JOIN edges e ON e.target_fqn = n.fqn AND e.kind = 'calls' "
      "WHERE n.kind IN ('function', 'method') AND f.language = ?1 "
      "GROUP BY n.id ORDER BY callers DESC, n.fqn LIMIT 1"));
  hub.bind_text(1, probe.language);
  if (!tw::bench::must(hub.step())) die("no function of the main language has a caller");
  probe.fqn = tw::bench::must(hub.column_text(0));
  probe.name = tw::bench::must(hub.column_text(1));
  probe.file = tw::bench::must(hub.column_text(2));
  probe.line = tw::bench::must(hub.column_int64(3)) + 1;
  probe.callers = tw::bench::must(hub.column_int64(4));
  probe.trace_from = probe.fqn;
  if (std::optional<std::string> caller = caller_of(db, probe.fqn)) {
    probe.trace_from = caller_of(db, *caller).value_or(*caller);
  }
  return probe;
}

// One row of the table: a tool with its arguments, the label and the answer file's name.
struct ToolCase {
  std::string label;
  std::string slug;
  std::string tool;
  Json arguments;
};

std::vector<ToolCase> tool_cases(const Probe& probe) {
  const std::string where = probe.file + ":" + std::to_string(probe.line);
  return {
      {"context (task)", "context-task", "context", {{"task", "add logging to " + probe.name}}},
      {"context (error)",
       "context-error",
       "context",
       {{"task", "error: " + probe.name + " failed\n    at " + probe.fqn + " (" + where + ")"}}},
      {"context (review)",
       "context-review",
       "context",
       {{"task", "review the changes"}, {"files", {probe.file}}}},
      {"search (symbol)", "search-symbol", "search", {{"query", probe.name}}},
      {"search (pattern)", "search-pattern", "search", {{"query", "large functions"}}},
      {"navigate deps", "navigate-deps", "navigate", {{"action", "deps"}, {"symbol", probe.fqn}}},
      {"navigate trace",
       "navigate-trace",
       "navigate",
       {{"action", "trace"}, {"from", probe.trace_from}, {"to", probe.fqn}}},
      {"navigate architecture", "navigate-architecture", "navigate", {{"action", "architecture"}}},
      {"navigate dead-code", "navigate-dead-code", "navigate", {{"action", "dead-code"}}},
      {"navigate impact",
       "navigate-impact",
       "navigate",
       {{"action", "impact"}, {"symbol", probe.fqn}}},
      {"navigate smells", "navigate-smells", "navigate", {{"action", "smells"}}},
      {"navigate onboard", "navigate-onboard", "navigate", {{"action", "onboard"}}},
      {"navigate audit", "navigate-audit", "navigate", {{"action", "audit"}}},
      {"remember save",
       "remember-save",
       "remember",
       {{"action", "save"},
        {"content", probe.name + " is called from many places"},
        {"symbols", {probe.fqn}}}},
      {"remember search",
       "remember-search",
       "remember",
       {{"action", "search"}, {"content", probe.name}}},
      {"remember history", "remember-history", "remember", {{"action", "history"}}},
      {"status (brief)", "status-brief", "status", Json::object()},
      {"status (full)", "status-full", "status", {{"detail", "full"}}},
      {"find_duplicates", "find_duplicates", "find_duplicates", Json::object()},
      {"improve_rules", "improve_rules", "improve_rules", Json::object()},
      // Not in the catalogue: the reading tool an agent calls after an edit.
      {"smart_read", "smart_read", "smart_read", {{"file", probe.file}, {"query", probe.name}}},
  };
}

std::string tool_request(int64_t id, const ToolCase& tool_case) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool_case.tool}, {"arguments", tool_case.arguments}}}}
      .dump();
}

// One timed call: its milliseconds and the answer's text ("(error) " before a tool error's text),
// or nothing after the timeout.
struct Timed {
  double ms = 0;
  std::optional<std::string> text;
};

Timed timed_call(Server& server, int64_t& next_id, const ToolCase& tool_case) {
  const int64_t id = next_id++;
  const auto start = Clock::now();
  const std::optional<std::string> line =
      server.call_until(tool_request(id, tool_case), id, kCallTimeoutMs);
  Timed timed{ms_since(start), std::nullopt};
  if (!line) return timed;
  const Json answer = Json::parse(*line, nullptr, false);
  const Json* content = nullptr;
  if (answer.contains("result") && answer["result"].contains("content")) {
    content = &answer["result"]["content"];
  }
  if (content == nullptr || !content->is_array() || content->empty()) {
    timed.text = "(error) " + (answer.contains("error") ? answer["error"].dump() : *line);
    return timed;
  }
  const std::string text = (*content)[0].value("text", std::string());
  timed.text = answer["result"].value("isError", false) ? "(error) " + text : text;
  return timed;
}

// The text with what varies between two runs of the same binary on the same tree replaced:
// the copy's folder (a new temporary folder each run) by <repo>; dates and times
// ("2026-12-13 03:05:53", also with "T" and fractions) by <time>; session ids (UUIDs) by
// <session>; durations ("12ms", "3.5 ms") by <n>ms.
std::string normalised(std::string text, const std::string& root) {
  static const RE2 kTime(R"(\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d(\.\d+)?Z?)");
  static const RE2 kSession(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
  static const RE2 kDuration(R"(\d+(\.\d+)? ?ms\b)");
  for (size_t at = text.find(root); !root.empty() && at != std::string::npos;
       at = text.find(root, at)) {
    text.replace(at, root.size(), "<repo>");
  }
  RE2::GlobalReplace(&text, kTime, "<time>");
  RE2::GlobalReplace(&text, kSession, "<session>");
  RE2::GlobalReplace(&text, kDuration, "<n>ms");
  return text;
}

struct ToolFigures {
  std::string note;  // "error", "timeout" or empty
  double first_ms = 0;
  double median_ms = 0;
  double after_edit_ms = -1;
};

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// First call (its answer saved when `answers` is set) and the median of the later calls.
ToolFigures measure_calls(Server& server, int64_t& next_id, const ToolCase& tool_case,
                          const std::string& answers, const std::string& root) {
  ToolFigures figures;
  const Timed first = timed_call(server, next_id, tool_case);
  figures.first_ms = first.ms;
  if (!first.text) figures.note = "timeout";
  if (first.text && first.text->starts_with("(error) ")) figures.note = "error";
  if (!answers.empty()) {
    write_whole(answers + "/" + tool_case.slug + ".txt",
                first.text ? normalised(*first.text, root) + "\n" : "(timeout)\n");
  }
  std::vector<double> later;
  for (int run = 0; run < kLaterCalls && first.text; ++run) {
    later.push_back(timed_call(server, next_id, tool_case).ms);
  }
  figures.median_ms = median_of(later);
  return figures;
}

// The file the edits change, and the server's log that tells when its re-index started.
struct EditTarget {
  std::string full;
  std::string file;
  std::string log;
};

// One edit of the file (a new function `name`), then the request: the milliseconds from the
// write to the answer less the wait before the re-index started (the pause before the request
// and the debounce quiet period), read from the server's log; -1 when no answer came or the log
// shows no re-index.
double edit_then_call(Server& server, const std::string& request, int64_t id,
                      const EditTarget& target, const std::string& name) {
  const size_t log_from = read_whole(target.log).size();
  const std::string text = edited(read_whole(target.full), target.file, name);
  const auto written = Clock::now();
  const double written_utc = seconds_of_day_utc();
  write_whole(target.full, text);
  ::usleep(kEditPauseMs * 1000);
  if (!server.call_until(request, id, kCallTimeoutMs)) return -1;
  const double total = ms_since(written);
  const std::string lines = read_whole(target.log).substr(log_from);
  if (lines.find("Watch: re-indexed") == std::string::npos) return -1;
  const double started = logged_time(lines, "Watch: re-indexing");
  return started < 0 ? -1 : total - (started - written_utc) * 1000.0;
}

// An edit followed by `tools/list`: the re-index alone.
double edit_then_list(Server& server, int64_t& next_id, const EditTarget& target,
                      const std::string& name) {
  const int64_t id = next_id++;
  const std::string request =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})";
  return edit_then_call(server, request, id, target, name);
}

// Milliseconds with one decimal under 10, whole above; "-" for none.
std::string cell(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.1f" : "%.0f", ms);
  return text;
}

void tools(const std::string& exe, const std::string& repo, const std::string& log,
           const std::string& answers) {
  auto root = tw::index::resolve_repo_root(repo);
  if (!root) die("bad repository " + repo);
  const tw::Config config = tw::Config::load(root->path);
  if (!config.watch) die("the watch is off in " + repo);
  const Probe probe = choose_probe(root->path);
  const std::vector<ToolCase> cases = tool_cases(probe);
  if (!answers.empty()) std::filesystem::create_directories(answers);

  std::vector<ToolFigures> figures;
  double initialize_ms = 0;
  double rss_before_edits = 0;
  double rss_end = 0;
  double reindex_first_ms = -1;
  double reindex_last_ms = -1;
  {
    const auto start = Clock::now();
    Server server(exe, root->path.string(), log);
    const std::string answer = server.call(kInitialize);
    initialize_ms = ms_since(start);
    if (answer.find("protocolVersion") == std::string::npos) die("bad answer: " + answer);
    int64_t next_id = 1;
    for (const ToolCase& tool_case : cases) {
      figures.push_back(measure_calls(server, next_id, tool_case, answers, root->path.string()));
    }
    rss_before_edits = server.peak_rss_mb();
    const EditTarget target{(root->path / probe.file).string(), probe.file, log};
    reindex_first_ms = edit_then_list(server, next_id, target, "twBenchEditFirst");
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!figures[i].note.empty()) continue;
      const int64_t id = next_id++;
      figures[i].after_edit_ms = edit_then_call(server, tool_request(id, cases[i]), id, target,
                                                "twBenchEdit" + std::to_string(i + 1));
    }
    reindex_last_ms = edit_then_list(server, next_id, target, "twBenchEditLast");
    rss_end = server.peak_rss_mb();
  }

  std::printf("### %s\n\n", root->path.filename().c_str());
  std::printf(
      "%lld files, %lld symbols, %lld relations (%s mostly). Symbol `%s` (%lld calls to it, "
      "`%s:%lld`); trace from `%s`; query word `%s`. Watch on, debounce %llu ms.\n\n",
      static_cast<long long>(probe.files), static_cast<long long>(probe.nodes),
      static_cast<long long>(probe.edges), probe.language.c_str(), probe.fqn.c_str(),
      static_cast<long long>(probe.callers), probe.file.c_str(), static_cast<long long>(probe.line),
      probe.trace_from.c_str(), probe.name.c_str(),
      static_cast<unsigned long long>(config.watch_debounce_ms));
  std::printf("| tool / action | first ms | median ms | after-edit ms |\n|---|---:|---:|---:|\n");
  std::printf("| start to `initialize` answered | %s | | |\n", cell(initialize_ms).c_str());
  std::printf("| `tools/list` (the re-index alone: the session's first edit) | | | %s |\n",
              cell(reindex_first_ms).c_str());
  for (size_t i = 0; i < cases.size(); ++i) {
    const ToolFigures& row = figures[i];
    const std::string label =
        row.note.empty() ? cases[i].label : cases[i].label + " (" + row.note + ")";
    std::printf("| %s | %s | %s | %s |\n", label.c_str(), cell(row.first_ms).c_str(),
                row.note == "timeout" ? "-" : cell(row.median_ms).c_str(),
                cell(row.after_edit_ms).c_str());
  }
  std::printf("| `tools/list` (the re-index alone: after the other edits) | | | %s |\n",
              cell(reindex_last_ms).c_str());
  std::printf(
      "\nPeak RSS of the server (VmHWM): %.0f MB after the first and later calls, %.0f MB at the "
      "end.\n\n"
      "median: of %d later calls. after-edit: for each row in turn (top to bottom, the edits "
      "after all the other calls), a new function appended to "
      "`%s`, the request sent %d ms after the write, the time from the write to the answer less "
      "the wait before the re-index started (the pause and the %llu ms debounce, up to the "
      "server's \"Watch: re-indexing\" log line); - when no re-index was seen or the call failed. "
      "Calls time out after %d s.\n\n",
      rss_before_edits, rss_end, kLaterCalls, probe.file.c_str(), kEditPauseMs,
      static_cast<unsigned long long>(config.watch_debounce_ms), kCallTimeoutMs / 1000);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    die("usage: serve_bench roundtrip|startup|edit|tools EXE REPO [COUNT|FILE LOG [EDITS]|LOG "
        "[ANSWERS]]");
  }
  const std::string mode = argv[1];
  if (mode == "roundtrip") {
    roundtrip(argv[2], argv[3], argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2000);
  } else if (mode == "startup") {
    startup(argv[2], argv[3]);
  } else if (mode == "edit" && argc >= 6) {
    edit(argv[2], argv[3], argv[4], argv[5], argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 3);
  } else if (mode == "tools" && argc >= 5) {
    tools(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : "");
  } else {
    die("unknown mode " + mode);
  }
  return 0;
}
