// The server in-process: smart_read's path and budget rules, statistics of tool calls, and the
// re-index between requests (kept graph and retry after a failure, a graph equal to one built
// from scratch after each edit, and rows and graph equal to those of an index made from scratch
// after moves and renames).
#include "tw/mcp/server.h"

#include "tw/core/log.h"
#include "tw/graph/centrality.h"
#include "tw/graph/graph.h"
#include "tw/index/indexer.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/test_access.h"
#include "tw/testing/moving_tree.h"
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;
using testing::TempRepo;
using testing_fixture::make_server;

constexpr std::string_view kApp =
    "def hello(name):\n    return greet(name)\n\n\ndef greet(name):\n    return 'hi ' + name\n";
constexpr std::string_view kUtil = "def greet_all(names):\n    pass\n\n\ndef helper():\n    pass\n";

class SmartRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repo/src/app.py", kApp);
    dir_.write("repo/src/empty.py", "");
    dir_.write("repo/README.md", "# readme\n");
    dir_.write("outside.py", "def secret():\n    pass\n");
    dir_.write("repo/.tarn-wick.toml", "watch = false\n");
    fs::create_symlink(dir_.path("outside.py"), dir_.path("repo/src/link.py"));
    ASSERT_EQ(::mkfifo(dir_.path("repo/src/fifo.py").c_str(), 0600), 0);
    server_.emplace(make_server(root()));
  }

  fs::path root() const { return dir_.path("repo"); }

  /// A `smart_read` call as an agent makes it.
  ToolOutcome read(Json arguments) {
    return testing_fixture::call_outcome(*server_, "smart_read", std::move(arguments));
  }

  TempRepo dir_;
  std::optional<McpServer> server_;
};

TEST_F(SmartRead, RefusesBeforeReading) {
  const std::string outside = dir_.path("outside.py").string();
  struct Case {
    Json arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::object(), "missing required argument: file"},
      {{{"file", 5}}, "argument file must be a string"},
      {{{"file", "README.md"}}, "Unsupported language: README.md"},
      // Checked before anything is opened: a device never is.
      {{{"file", "/dev/zero"}}, "Unsupported language: /dev/zero"},
      {{{"file", "/dev/stdin"}}, "Unsupported language: /dev/stdin"},
      {{{"file", "../outside.py"}}, "Failed to read ../outside.py: leads outside the repository"},
      {{{"file", outside}}, "Failed to read " + outside + ": leads outside the repository"},
      {{{"file", "src/link.py"}}, "Failed to read src/link.py: leads outside the repository"},
      {{{"file", "src/missing.py"}},
       "Failed to read src/missing.py: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolOutcome outcome = read(c.arguments);
    ASSERT_FALSE(outcome) << *outcome;
    EXPECT_EQ(outcome.error().message, c.error);
  }
  // A FIFO with a source name is refused without blocking.
  const ToolOutcome fifo = read({{"file", "src/fifo.py"}});
  ASSERT_FALSE(fifo);
  EXPECT_TRUE(fifo.error().message.starts_with("Failed to read src/fifo.py: ")) << fifo.error();
}

TEST_F(SmartRead, AbsolutePathInsideTheRootIsReadAsRelative) {
  const std::string absolute = (fs::canonical(root()) / "src/app.py").string();
  const ToolOutcome outcome = read({{"file", absolute}, {"query", "greet"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(
      outcome->starts_with("## Smart Read: `" + absolute + "`\n\n### Matched Symbols (1 found)"))
      << *outcome;
}

TEST_F(SmartRead, BudgetsAndShapes) {
  const ToolOutcome empty = read({{"file", "src/empty.py"}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "## Smart Read: `src/empty.py`\n\n### File Skeleton (~0 tokens)\n```\n\n```\n");

  // No match: every symbol as a one-line skeleton; a budget of the wrong kind is refused.
  for (const auto& [budget, error] : std::vector<std::pair<Json, std::string>>{
           {Json("500"), "argument max_tokens must be a number"},
           {Json(-5), "argument max_tokens must be a whole number from 0 to 1000000"}}) {
    const ToolOutcome refused =
        read({{"file", "src/app.py"}, {"query", "nothing"}, {"max_tokens", budget}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, error);
  }
  for (const Json& budget : {Json(), Json(8000)}) {
    const ToolOutcome others =
        read({{"file", "src/app.py"}, {"query", "nothing"}, {"max_tokens", budget}});
    ASSERT_TRUE(others) << others.error();
    EXPECT_NE(others->find("### Other Symbols (2 - skeleton)\n\n- `hello` (function): "),
              std::string::npos)
        << *others;
    EXPECT_NE(others->find("- `greet` (function): "), std::string::npos) << *others;
  }
}

TEST(ToolCall, StatisticsOnlyForSuccess) {
  TempRepo repo({{"src/app.py", kApp}, {".tarn-wick.toml", "watch = false\n"}});
  auto [ctx, server] = testing_fixture::serve_state(repo.root());
  const auto call = [&server](std::string_view name, Json arguments) {
    return server.handle_tool_call(Json{{"name", name}, {"arguments", std::move(arguments)}});
  };
  EXPECT_EQ(call("smart_read", Json::object()).value("isError", false), true);
  EXPECT_EQ(call("nope", nullptr).at("content")[0].at("text"), "Unknown tool: nope");
  const Json ok = call("smart_read", {{"file", "src/app.py"}, {"symbol", "x"}});
  EXPECT_FALSE(ok.contains("isError")) << ok.dump();
  const auto stats = testing_fixture::session(ctx).get_tool_stats(true);
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ(stats->size(), 1u);
  EXPECT_EQ(stats->front().tool_name, "smart_read");
  EXPECT_EQ(stats->front().count, 1);
  const std::string text = ok.at("content")[0].at("text");
  EXPECT_EQ(stats->front().sum_tokens, static_cast<int64_t>(std::ceil(text.size() * 0.235)));
  EXPECT_EQ(stats->front().sum_raw, 3 * stats->front().sum_tokens);
}

// A statistic that cannot be stored does not fail the call; the failure is a DEBUG line.
TEST(ToolCall, FailedStatisticsWriteIsLoggedAtDebug) {
  TempRepo repo({{"src/app.py", kApp}, {".tarn-wick.toml", "watch = false\n"}});
  auto [ctx, server] = testing_fixture::serve_state(repo.root());
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(testing_fixture::session(ctx).db(),
                                                "DROP TABLE tool_stats"));
  const Json arguments = {{"file", "src/app.py"}};
  const auto failed_writes = [](const log::ScopedCapture& capture) {
    const auto lines = capture.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("DEBUG tarn_wick_mcp::server: Failed to record tool stat: ");
    });
  };
  {
    log::ScopedCapture capture(log::Level::Debug);
    const Json ok = server.handle_tool_call(Json{{"name", "smart_read"}, {"arguments", arguments}});
    EXPECT_FALSE(ok.contains("isError")) << ok.dump();
    EXPECT_EQ(failed_writes(capture), 1) << ::testing::PrintToString(capture.lines());
  }
  log::ScopedCapture capture;
  const Json ok = server.handle_tool_call(Json{{"name", "smart_read"}, {"arguments", arguments}});
  EXPECT_FALSE(ok.contains("isError")) << ok.dump();
  EXPECT_EQ(failed_writes(capture), 0);
}

// Calls check_and_reindex, as the serve loop does before each request, until `done` holds.
template <class Done>
bool reindex_until(McpServer& server, Done done) {
  for (int i = 0; i < 250; ++i) {
    server.check_and_reindex();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

size_t count_lines_with(const log::ScopedCapture& capture, std::string_view text) {
  const auto lines = capture.lines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [text](const auto& line) {
    return line.find(text) != std::string::npos;
  }));
}

// The audit's scan of the repository's text for the dead symbols' names is made once for the
// index as it stands, and again after an index run.
TEST(Reindex, AuditKeepsItsNameScanUntilAnIndexRun) {
  TempRepo dir;
  dir.write("repo/src/app.py", "def _forgotten():\n    return 1\n");
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 300\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(server.has_watcher());
  const auto audit = [&] {
    const ToolOutcome report = router_navigate(ctx, {{"action", "audit"}});
    EXPECT_TRUE(report) << report.error();
    return report.value_or("");
  };
  const auto lists_forgotten = [&] {
    return audit().find("- _forgotten (function") != std::string::npos;
  };
  ASSERT_TRUE(lists_forgotten());

  // Another text names it: the report made for this index stands until an index run.
  dir.write("repo/notes.txt", "_forgotten\n");
  EXPECT_TRUE(lists_forgotten());
  dir.write("repo/src/app.py", "def _forgotten():\n    return 1\n# edited\n");
  EXPECT_TRUE(reindex_until(server, [&] { return !lists_forgotten(); }));
}

TEST(Reindex, FollowsChangesKeepsTheGraphOnFailureAndRetries) {
  TempRepo dir;
  dir.write("repo/src/app.py", kApp);
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 300\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(server.has_watcher());
  log::ScopedCapture capture;
  ASSERT_EQ(ctx.symbols().find("more::first_added"), nullptr);  // before the change

  dir.write("repo/src/more.py", "def first_added():\n    pass\n");
  ASSERT_TRUE(reindex_until(server, [&] { return ctx.resolve_symbol("first_added").has_value(); }));
  EXPECT_NE(ctx.symbols().find("more::first_added"), nullptr) << "symbols not read again";

  // The root disappears (moved away): the re-index fails, the previous graph keeps answering.
  fs::rename(dir.path("repo"), dir.path("moved"));
  dir.write("moved/src/late.py", "def late_addition():\n    pass\n");
  ASSERT_TRUE(reindex_until(
      server, [&] { return count_lines_with(capture, "Watch: re-index failed") > 0; }));
  EXPECT_TRUE(ctx.resolve_symbol("first_added"));
  // Within the debounce interval after the failure nothing runs again.
  server.check_and_reindex();
  EXPECT_EQ(count_lines_with(capture, "Watch: re-index failed"), 1u);

  // The root is back and nothing changes any more: the failed re-index is retried by itself.
  fs::rename(dir.path("moved"), dir.path("repo"));
  ASSERT_TRUE(reindex_until(server, [&] {
    return ctx.resolve_symbol("late_addition").has_value();
  })) << "no retry after the failed re-index";
  EXPECT_EQ(count_lines_with(capture, "Watch: retrying the failed re-index"), 1u);
}

// Another process writes the index when files change: the re-index cannot take the write lock,
// every answer meanwhile says on its first line that the index is behind the files, and the first
// request after the other writer is done re-indexes.
TEST(Reindex, AnotherWriterLeavesTheIndexBehindUntilTheNextRequest) {
  TempRepo dir;
  dir.write("repo/src/app.py", kApp);
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(server.has_watcher());
  ctx.db().set_writer_wait(std::chrono::milliseconds(50));  // shortened for the test
  log::ScopedCapture capture;
  const auto answer = [&server] {
    const Json result = server.handle_tool_call(
        Json{{"name", "search_symbols"}, {"arguments", {{"query", "first_added"}}}});
    return result.at("content")[0].at("text").get<std::string>();
  };
  constexpr std::string_view kBehind =
      "Note: the index is behind the files: another process is writing it; re-index pending.\n";

  Database other = Database::open(dir.path("repo/.tarn-wick/index.db")).value();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "BEGIN IMMEDIATE;"));
  dir.write("repo/src/more.py", "def first_added():\n    pass\n");
  ASSERT_TRUE(reindex_until(server, [&] {
    return count_lines_with(capture, "another process is writing the index") +
               count_lines_with(capture, "re-index failed") >
           0;
  }));
  EXPECT_FALSE(ctx.resolve_symbol("first_added"));
  EXPECT_TRUE(answer().starts_with(kBehind)) << answer();

  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "ROLLBACK;"));
  server.check_and_reindex();  // as before the next request
  EXPECT_TRUE(ctx.resolve_symbol("first_added"));
  const std::string after = answer();
  EXPECT_EQ(after.find("Note: the index is behind"), std::string::npos) << after;
  EXPECT_NE(after.find("first_added"), std::string::npos) << after;
}

// The graph of the store's whole node and edge lists of the repository, without PageRank.
CodeGraph graph_of_store(Database& db, int64_t repo_id) {
  return CodeGraph::build(store::nodes::get_all_nodes(db, repo_id).value(),
                          store::edges::get_all_edges(db, repo_id).value());
}

// Every FQN, edge list, cycle and score of `actual` equals those of `expected`.
void expect_same_graph(const CodeGraph& actual, const CodeGraph& expected) {
  ASSERT_EQ(actual.node_fqn, expected.node_fqn);
  ASSERT_EQ(actual.digraph.edge_count(), expected.digraph.edge_count());
  for (const auto fqn : expected.node_fqn) {
    EXPECT_EQ(actual.outgoing(fqn), expected.outgoing(fqn)) << fqn;
    EXPECT_EQ(actual.incoming(fqn), expected.incoming(fqn)) << fqn;
  }
  EXPECT_EQ(actual.find_cycles(), expected.find_cycles());
  EXPECT_EQ(actual.pagerank, expected.pagerank);
}

TEST(Reindex, GraphEqualsOneBuiltFromScratchAfterEachEdit) {
  TempRepo dir;
  dir.write("repo/src/app.py", kApp);
  dir.write("repo/src/util.py", kUtil);
  dir.write("repo/src/cycle.py",
            "def ping():\n    return pong()\n\n\ndef pong():\n    return ping()\n");
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(server.has_watcher());
  log::ScopedCapture capture;

  // Each edit: a new file whose names clash with existing ones, a changed body that calls across
  // files, a removed file, a rename, a file emptied.
  const std::vector<std::function<void()>> edits = {
      [&] { dir.write("repo/src/more.py", "def greet(x):\n    return helper()\n"); },
      [&] {
        dir.write("repo/src/app.py",
                  "def hello(name):\n    return greet_all(name)\n\n\ndef ping():\n    "
                  "return hello(1)\n");
      },
      [&] { fs::remove(dir.path("repo/src/util.py")); },
      [&] { fs::rename(dir.path("repo/src/more.py"), dir.path("repo/src/renamed.py")); },
      [&] { dir.write("repo/src/cycle.py", ""); },
      [&] { dir.write("repo/src/util.py", kUtil); },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    const size_t before = count_lines_with(capture, "Watch: re-indexed");
    edits[i]();
    ASSERT_TRUE(reindex_until(
        server, [&] { return count_lines_with(capture, "Watch: re-indexed") > before; }))
        << "edit " << i;
    CodeGraph scratch = graph_of_store(ctx.db(), ctx.repo_id());
    centrality::compute_pagerank(scratch, static_cast<uint32_t>(ctx.config().pagerank_iterations),
                                 ctx.config().pagerank_damping);
    SCOPED_TRACE("edit " + std::to_string(i));
    expect_same_graph(ctx.graph(), scratch);
  }
  EXPECT_TRUE(ctx.resolve_symbol("greet_all"));
  EXPECT_FALSE(ctx.resolve_symbol("pong"));
}

// An edge kind the graph does not know (a newer or damaged index) builds as a call, with a warning.
TEST(SymbolGraph, UnknownEdgeKindBuildsAsCallsWithAWarning) {
  TempRepo dir;
  Database db = Database::open(dir.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", "/r").value();
  const int64_t file =
      store::files::upsert_file(db, repo_id, "src/a.rs", std::string(64, '0'), Language::Rust, 1, 1)
          .value();
  std::vector<CodeNode> nodes(2);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].fqn = FQN(i == 0 ? "a::f" : "a::g");
    nodes[i].name = i == 0 ? "f" : "g";
    nodes[i].file_path = "src/a.rs";
    nodes[i].body_hash = std::string(64, 'a');
  }
  CodeEdge edge;
  edge.source = FQN("a::f");
  edge.target = FQN("a::g");
  edge.file_path = "src/a.rs";
  ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo_id, nodes));
  ASSERT_TRUE(store::edges::insert_edges(db, repo_id, std::vector<CodeEdge>{edge}));
  ASSERT_TRUE(DatabaseTestAccess::execute(db, "UPDATE edges SET kind = 'bogus'"));
  auto rows = SymbolTable::read(db, repo_id);
  ASSERT_TRUE(rows) << rows.error();
  log::ScopedCapture capture;
  const CodeGraph graph = rows->build();
  ASSERT_EQ(graph.digraph.edge_count(), 1u);
  EXPECT_EQ(graph.digraph.kind(0), EdgeKind::Calls);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{" WARN tarn_wick_graph::load: Unknown edge "
                                     "kind in DB, defaulting to Calls kind=bogus"});
}

// The symbols read beside the start-up run hold what the run wrote: a changed, a removed and a new
// file since the last run, with a graph equal to one built from scratch.
TEST(StartUp, SymbolsReadBesideTheRunHoldWhatItWrote) {
  TempRepo dir;
  dir.write("repo/src/app.py", kApp);
  dir.write("repo/src/util.py", kUtil);
  dir.write("repo/src/gone.py", "def vanishing():\n    pass\n");
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  { make_server(dir.path("repo")); }
  dir.write("repo/src/app.py", "def hello(name):\n    return greet_all(name)\n");
  fs::remove(dir.path("repo/src/gone.py"));
  dir.write("repo/src/new.py", "def arrived():\n    return helper()\n");

  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  auto fresh = SymbolTable::read(ctx.db(), ctx.repo_id());
  ASSERT_TRUE(fresh) << fresh.error();
  const auto fqns = [](const SymbolTable& table) {
    std::vector<std::string> out;
    for (const Symbol& symbol : table.symbols()) {
      out.push_back(std::string(symbol.fqn) + "@" + std::string(symbol.file_path) + ":" +
                    std::to_string(symbol.span.start_row));
    }
    return out;
  };
  EXPECT_EQ(fqns(ctx.symbols()), fqns(*fresh));
  EXPECT_EQ(ctx.symbols().edge_count(), fresh->edge_count());
  EXPECT_NE(ctx.symbols().find("new::arrived"), nullptr);
  EXPECT_EQ(ctx.symbols().find("gone::vanishing"), nullptr);
  CodeGraph scratch = graph_of_store(ctx.db(), ctx.repo_id());
  centrality::compute_pagerank(scratch, static_cast<uint32_t>(ctx.config().pagerank_iterations),
                               ctx.config().pagerank_damping);
  expect_same_graph(ctx.graph(), scratch);
}

// A bad value or a broken line elsewhere in the configuration used to take the ignore patterns
// back to the built-in list: the files the user had excluded were indexed and served.
TEST(StartUp, TheIgnorePatternsHoldWhateverElseTheConfigurationGetsWrong) {
  for (std::string_view bad : {"max_file_size = \"huge\"\n", "watch = maybe\n"}) {
    SCOPED_TRACE(bad);
    TempRepo repo({{"src/app.py", kApp},
                   {"private/keys.py", "def signing_key():\n    return 'k'\n"},
                   {".tarn-wick.toml",
                    "watch = false\nignore_patterns = [\"private\"]\n" + std::string(bad)}});
    OpenedState own = testing_fixture::open_test_state(repo.root());
    const ToolContext ctx(*own.state);
    EXPECT_EQ(ctx.config().ignore_patterns, std::vector<std::string>{"private"});
    EXPECT_EQ(ctx.symbols().find("keys::signing_key"), nullptr);
    EXPECT_NE(ctx.symbols().find("app::hello"), nullptr);
  }
}

// A damaged memory database costs the saved sessions (kept aside), not the server: it starts on a
// fresh one.
TEST(StartUp, DamagedMemoryDatabaseIsMovedAsideAndTheServerStarts) {
  TempRepo repo({{"src/app.py", kApp}, {".tarn-wick.toml", "watch = false\n"}});
  { make_server(repo.root()); }
  const fs::path memory = repo.path(".tarn-wick/memory.db");
  const auto size = fs::file_size(memory);
  ASSERT_GT(size, 4096u);
  {
    std::fstream file(memory, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file << std::string(size - 4096, '\x33');
  }
  const std::string damaged = repo.read(".tarn-wick/memory.db");
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  EXPECT_EQ(repo.read(".tarn-wick/memory.db.corrupt"), damaged);
}

// A memory database that cannot be used leaves the server without memory, not without service:
// every other tool answers, the memory tools answer an error naming the file, one warning says so
// at start, and the file is left as it was. A damaged one is moved aside and memory starts afresh.
TEST(StartUp, UnusableMemoryDatabaseLeavesTheServerWithoutMemory) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& memory)> make;
    bool usable;  // after start-up
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& memory) { fs::create_directories(memory / "inside"); },
       false},
      {"another program's tables",
       [](const fs::path& memory) {
         Database db = Database::open_memory_db(memory).value();
         ASSERT_TRUE(DatabaseTestAccess::execute_batch(
             db,
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner "
             "TEXT); INSERT INTO accounts (owner) VALUES ('alice');"));
       },
       false},
      {"garbage bytes",
       [](const fs::path& memory) {
         std::ofstream(memory, std::ios::binary) << std::string(8192, '\x5a');
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo({{"src/app.py", kApp}, {".tarn-wick.toml", "watch = false\n"}});
    const fs::path memory = repo.path(".tarn-wick/memory.db");
    fs::create_directories(memory.parent_path());
    c.make(memory);
    const fs::file_time_type written = fs::last_write_time(memory);
    log::ScopedCapture capture(log::Level::Warn);
    McpServer server = make_server(repo.root());
    const auto call = [&server](std::string_view name, Json arguments) {
      return server.handle_tool_call(Json{{"name", name}, {"arguments", std::move(arguments)}});
    };

    const JsonRpcResponse init = server.handle_request("initialize", Json::object(), Json(1));
    ASSERT_TRUE(init.result) << "initialize unanswered";
    const Json search = call("search", {{"query", "hello"}});
    EXPECT_FALSE(search.contains("isError")) << search.dump();
    EXPECT_NE(search.at("content")[0].at("text").get<std::string>().find("`hello`"),
              std::string::npos)
        << search.dump();
    const Json status = call("status", Json::object());
    EXPECT_FALSE(status.contains("isError")) << status.dump();

    const std::vector<std::pair<std::string_view, Json>> memory_calls = {
        {"save_observation", {{"content", "greet is pure"}}},
        {"search_memory", {{"query", "greet"}}},
        {"get_session_context", Json::object()},
        {"query_history", Json::object()},
        {"gain", Json::object()},
    };
    for (const auto& [tool, arguments] : memory_calls) {
      SCOPED_TRACE(tool);
      const Json answer = call(tool, arguments);
      const std::string text = answer.at("content")[0].at("text");
      if (c.usable) {
        EXPECT_FALSE(answer.contains("isError")) << text;
        continue;
      }
      EXPECT_EQ(answer.value("isError", false), true) << text;
      EXPECT_TRUE(text.starts_with("Memory is unavailable: " + memory.string())) << text;
    }
    const size_t warnings = count_lines_with(capture, "Memory is unavailable: ");
    EXPECT_EQ(warnings, c.usable ? 0u : 1u) << ::testing::PrintToString(capture.lines());
    if (!c.usable) {
      EXPECT_EQ(fs::last_write_time(memory), written);
    }
  }
}

// The graph of an index of the server's tree made from scratch in `data`, ranked as the server
// ranks its own, with the index's rows as text.
struct ScratchIndex {
  CodeGraph graph;
  std::string rows;
};

ScratchIndex index_from_scratch(const ToolContext& ctx, const fs::path& root,
                                const fs::path& data) {
  Database db = Database::open(data / "index.db").value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", root.string()).value();
  index::Indexer indexer(index::options_from_config(ctx.config()));
  EXPECT_TRUE(indexer.index_repo(db, repo_id, root));
  ScratchIndex scratch;
  scratch.graph = graph_of_store(db, repo_id);
  centrality::compute_pagerank(scratch.graph,
                               static_cast<uint32_t>(ctx.config().pagerank_iterations),
                               ctx.config().pagerank_damping);
  scratch.rows = testing::moving_tree::rows_text(store::nodes::get_all_nodes(db, repo_id).value(),
                                                 store::edges::get_all_edges(db, repo_id).value());
  return scratch;
}

// Moves, renames, edits and deletes seen by the watcher: after each re-index the stored rows and
// the server's graph are those of an index of the same tree made from scratch.
TEST(Reindex, MovesAndRenamesKeepTheRowsAndGraphOfAnIndexFromScratch) {
  TempRepo dir;
  testing::moving_tree::write_tree(dir.path("repo"));
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(server.has_watcher());
  log::ScopedCapture capture;
  for (const testing::moving_tree::Step& step : testing::moving_tree::script()) {
    SCOPED_TRACE(step.name);
    const size_t before = count_lines_with(capture, "Watch: re-indexed");
    step.apply(dir.path("repo"));
    ASSERT_TRUE(reindex_until(
        server, [&] { return count_lines_with(capture, "Watch: re-indexed") > before; }));
    TempRepo data;
    const ScratchIndex scratch = index_from_scratch(ctx, dir.path("repo"), data.root());
    const std::vector<CodeEdge> edges =
        store::edges::get_all_edges(ctx.db(), ctx.repo_id()).value();
    EXPECT_TRUE(testing::moving_tree::holds(edges, step.kept));
    EXPECT_EQ(testing::moving_tree::rows_text(
                  store::nodes::get_all_nodes(ctx.db(), ctx.repo_id()).value(), edges),
              scratch.rows);
    expect_same_graph(ctx.graph(), scratch.graph);
  }
}

}  // namespace
}  // namespace tw::mcp
