// The status tools on a fixture repository: index status, codebase statistics, token savings,
// the tribal-knowledge report, rule improvement and the status router, as golden text; with
// tables for the suffix rule, the risk scores, the scope of the savings and the router's detail.
#include "tw/core/text.h"
#include "tw/mcp/tool_handlers.h"

#include "golden.h"
#include "server/tools_stats/improve_rules.h"
#include "server/tools_stats/tribal_knowledge.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;
using golden::expect_golden;
using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;
using testing_fixture::Transcript;

// Python source with three Service, three Dto, three Repository and two Handler classes, so
// several classes share a PascalCase suffix. validate is called from place, charge and lookup, and
// lookup from find, so the bindings in kConfig match more than once.
constexpr std::string_view kServices =
    "class OrderService:\n    def place(self, order):\n        return validate(order)\n\n\n"
    "class UserService:\n    def find(self, user_id):\n        return lookup(user_id)\n\n\n"
    "class PaymentService:\n    def charge(self, amount):\n        return validate(amount)\n\n\n"
    "class OrderDto:\n    pass\n\n\nclass UserDto:\n    pass\n\n\nclass PaymentDto:\n    pass\n\n\n"
    "class OrderHandler:\n    pass\n\n\nclass UserHandler:\n    pass\n\n\n"
    "class OrderRepository:\n    pass\n\n\nclass UserRepository:\n    pass\n\n\n"
    "class PaymentRepository:\n    pass\n\n\n"
    "def validate(value):\n    return value\n\n\ndef lookup(key):\n    return validate(key)\n";

// The function spans 1 + 29 + 1 = 31 lines. That is one past the 30 lines that the ScoresAndLevels
// table shows scoring no risk.
std::string migrate_source() {
  std::string source = "def migrate(rows):\n";
  for (int i = 0; i < 29; ++i) source += fmt::format("    step_{} = {}\n", i, i);
  return source + "    return rows\n";
}

// One binding that does not compile stands between two that do: each count stays on its name.
constexpr std::string_view kConfig =
    "watch = false\n\n[rules]\n"
    "[[rules.bindings]]\nname = \"validates\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = 'validate\\('\ntarget_fqn = \"x\"\n"
    "[[rules.bindings]]\nname = \"broken\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = \"((\"\ntarget_fqn = \"x\"\n"
    "[[rules.bindings]]\nname = \"lookups\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = 'lookup\\('\ntarget_fqn = \"x\"\n"
    "[[rules.bindings]]\nname = \"unused\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = \"never_written_anywhere\"\ntarget_fqn = \"x\"\n"
    "[[rules.conventions]]\npattern = \"*Repository\"\n"
    "[[rules.entry_points]]\nsymbol = \"validate\"\n";

// Fixture over a repository of Python, test and TypeScript files plus the config above, served
// through a real server so that calls pass its argument checks. Each test gets a fresh repository
// and server.
class StatsTools : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/services.py", kServices);
    repo_.write("src/migrate.py", migrate_source());
    repo_.write("tests/test_services.py", "def test_place():\n    assert validate(1)\n");
    repo_.write("web/inspector.ts", "export function inspect(): number {\n  return 1;\n}\n");
    repo_.write(".tarn-wick.toml", kConfig);
    // The files are written before the server is built over the root, so its first view of the
    // repository already holds them. serve_into fills both optionals.
    testing_fixture::serve_into(repo_.root(), ctx_, server_);
  }

  // Goes through the server rather than a tool function, so refused arguments come back as
  // "(error) ..." text. Omitted arguments are an empty object.
  std::string text(std::string_view name, Json arguments = Json::object()) {
    return result_text(call_tool(*server_, name, std::move(arguments)));
  }

  // Declared first, so it is destroyed last, after the context and server that read its files.
  TempRepo repo_;
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

// A recorded call's tokens follow its text's length, so a text showing a measured duration would
// make the next savings report vary: such texts come last or from direct calls, which record
// nothing.
TEST_F(StatsTools, GoldenText) {
  // The third and fourth numbers are the returned and raw token counts, as GainScopeAndSavings
  // shows.
  ASSERT_TRUE(testing_fixture::session(*ctx_).record_tool_stat("search", "cache", 120, 360, 7));
  ASSERT_TRUE(
      testing_fixture::session(*ctx_).record_tool_stat("context", std::nullopt, 1000, 3000, 40));
  Transcript transcript(*server_);
  transcript.call("status", {{"detail", "full"}});
  transcript.call("index_status");
  transcript.call("codebase_stats");
  transcript.call("improve_rules");
  transcript.call("status");
  // A direct call records no statistic. Its duration-bearing text therefore cannot change the
  // token counts that the next gain call reports.
  transcript.add("gain", tool_gain(*ctx_, Json::object()));
  // The last call, so nothing after it depends on what it records.
  transcript.call("gain", {{"scope", "all"}});
  expect_golden("tools/stats_tools.txt", transcript.text());
}

// One task per intent; the observation saved first is recalled by the debugging task only.
TEST_F(StatsTools, SuggestContextGoldenText) {
  // Saved before any task runs. Per the test's comment, only the "fix the crash" task recalls it.
  ASSERT_TRUE(testing_fixture::session(*ctx_).save_observation(
      "gotcha", "validate returns its value unchanged", {}));
  Transcript transcript(*server_);
  transcript.call("suggest_context", {{"task", "fix the crash in validate"}});
  transcript.call("suggest_context", {{"task", "how does lookup work?"}, {"max_suggestions", 2}});
  transcript.call("suggest_context", {{"task", "refactor PaymentService charge"}});
  transcript.call("suggest_context", {{"task", "add a new UserService feature"}});
  // Zero is inside the accepted range of 0 to 1000.
  transcript.call("suggest_context",
                  {{"task", "review OrderService place"}, {"max_suggestions", 0}});
  // No task at all.
  transcript.call("suggest_context", {{"max_suggestions", 3}});
  expect_golden("tools/suggest_context.txt", transcript.text());
}

// A count that is no count, or one outside its range, is refused; the largest one is taken.
TEST_F(StatsTools, SuggestContextCounts) {
  // A null Json stands for leaving max_suggestions out of the arguments.
  const auto suggest = [this](Json count) {
    Json arguments = {{"task", "validate lookup order user payment"}};
    if (!count.is_null()) arguments["max_suggestions"] = std::move(count);
    return text("suggest_context", std::move(arguments));
  };
  const std::string fallback = suggest(Json());
  EXPECT_NE(fallback.find("`src/services.py`"), std::string::npos) << fallback;
  EXPECT_EQ(suggest(Json(10)), fallback);
  // A string holding digits and a boolean are both refused as not numbers, before any range check.
  for (const Json& count : {Json("3"), Json(true)}) {
    SCOPED_TRACE(dump_json(count));
    EXPECT_EQ(suggest(count), "(error) argument max_suggestions must be a number");
  }
  // 1 << 63 and UINT64_MAX / 2 + 1 are the same value, 2^63, built two ways. It and UINT64_MAX are
  // negative if read as signed 64-bit, so they check that huge unsigned counts are refused rather
  // than wrapped.
  for (const Json& count : {Json(-1), Json(1.5), Json(1001), Json(uint64_t{1} << 63),
                            Json(UINT64_MAX), Json(UINT64_MAX / 2 + 1)}) {
    SCOPED_TRACE(dump_json(count));
    EXPECT_EQ(suggest(count),
              "(error) argument max_suggestions must be a whole number from 0 to 1000");
  }
  // The top of the range is taken and reaches further into the file than the default does.
  EXPECT_NE(suggest(Json(1000)).find("`services::PaymentService::charge`"), std::string::npos);
  EXPECT_EQ(call_tool(*server_, "suggest_context", Json("fix it")).value("isError", false), true);
}

TEST_F(StatsTools, StatusDetailIsFullOnlyForTheExactText) {
  // Brief status is the same text index_status gives.
  const std::string brief = text("index_status");
  // Any other value is refused with the accepted ones; null is no detail.
  for (const Json& detail : {Json("FULL"), Json(" full"), Json(1), Json(true)}) {
    SCOPED_TRACE(dump_json(detail));
    EXPECT_TRUE(
        text("status", {{"detail", detail}}).starts_with("(error) argument detail must be"));
  }
  EXPECT_EQ(text("status", {{"detail", nullptr}}), brief);
  EXPECT_EQ(text("status", {{"detail", "brief"}}), brief);
  EXPECT_EQ(text("status", Json::object()), brief);
  // Arguments that are not an object are read as no arguments here.
  EXPECT_EQ(text("status", Json("not an object")), brief);
  // Full detail is the brief text followed by the codebase statistics section.
  EXPECT_TRUE(text("status", {{"detail", "full"}}).starts_with(brief + "\n\n## Codebase"));
}

TEST_F(StatsTools, GainScopeAndSavings) {
  // The three records make two search calls and one context call in this session.
  memory::SessionManager& session = testing_fixture::session(*ctx_);
  ASSERT_TRUE(session.record_tool_stat("search", std::nullopt, 200, 600, 4));
  ASSERT_TRUE(session.record_tool_stat("search", std::nullopt, 50, 150, 5));
  ASSERT_TRUE(session.record_tool_stat("context", std::nullopt, 50, 150, 3));
  struct Case {
    Json scope;
    std::string_view heading;
  };
  // A non-string scope falls back to the session. Per these cases, "Session" with a capital gives
  // all time, so only the exact text "session" selects it among strings.
  for (const Case& c :
       std::initializer_list<Case>{{Json(), "## Token Savings (Session)"},
                                   {Json("session"), "## Token Savings (Session)"},
                                   {Json(5), "## Token Savings (Session)"},
                                   {Json("all"), "## Token Savings (All Time)"},
                                   {Json("Session"), "## Token Savings (All Time)"}}) {
    SCOPED_TRACE(dump_json(c.scope));
    const Json arguments = c.scope.is_null() ? Json::object() : Json{{"scope", c.scope}};
    const auto gain = tool_gain(*ctx_, arguments);
    ASSERT_TRUE(gain) << gain.error();
    EXPECT_TRUE(gain->starts_with(c.heading)) << *gain;
    // 300 returned against 900 raw: 600 saved, 66% (cut toward zero).
    EXPECT_NE(gain->find("- **Tokens saved**: 600 (66%)\n"), std::string::npos) << *gain;
    // Search alone: 200 + 50 = 250 returned against 600 + 150 = 750 raw, so 500 saved, which is
    // 66% after truncation.
    EXPECT_NE(gain->find("| search | 2 | 250 | 750 | 500 (66%) | 4ms |\n"), std::string::npos)
        << *gain;
  }
}

// A repository with only a config: every report must cope with zero files and zero calls.
TEST(StatsToolsEmpty, NoFilesNoCalls) {
  TempRepo repo({{".tarn-wick.toml", "watch = false\n"}});
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  const auto stats = tool_codebase_stats(ctx, Json::object());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_NE(stats->find("- **Files**: 0\n"), std::string::npos);
  // With zero files the share prints as 0% instead of dividing by zero.
  EXPECT_NE(stats->find("- **Test files**: 0 (0%)\n"), std::string::npos);
  // The largest-symbols table keeps its header with no rows.
  EXPECT_TRUE(stats->ends_with("| Symbol | Lines | File |\n|--------|-------|------|\n"));
  EXPECT_EQ(*tool_gain(ctx, Json::object()),
            "## Token Savings (Session)\n\n_No tool calls recorded yet._\n");
  EXPECT_EQ(*tool_tribal_knowledge(ctx, Json::object()), "No tribal knowledge risks detected.");
  EXPECT_EQ(*tool_improve_rules(ctx, Json::object()),
            "# Rules Analysis\n\n## Suggested Improvements\n\n");
}

// The binding counts read files through the file-access layer: a file replaced after indexing by
// a link that leads outside the root, or by a FIFO, adds nothing and blocks nothing.
TEST(ImproveRules, CountsOnlyRegularFilesInsideTheRoot) {
  TempRepo dir;
  dir.write("repo/src/a.py", "def caller():\n    return target()\n");
  dir.write("repo/src/b.py", "def other():\n    return target()\n");
  dir.write("repo/.tarn-wick.toml", fmt::format("{}\n[rules]\n[[rules.bindings]]\nname = \"t\"\n"
                                                "source_layer = \"a\"\ntarget_layer = \"b\"\n"
                                                "pattern = 'target\\('\ntarget_fqn = \"x\"\n",
                                                "watch = false"));
  // Outside the repo folder and holding three matches. A count that followed the link would report
  // 3, not 0.
  dir.write("outside.py", "target( target( target(\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  // Indexing happened when the state was opened. The two files give one match each.
  ASSERT_NE(tool_improve_rules(ctx, Json::object())->find("- **t**: 2 matches ✓\n"),
            std::string::npos);
  fs::remove(dir.path("repo/src/a.py"));
  fs::create_symlink(dir.path("outside.py"), dir.path("repo/src/a.py"));
  fs::remove(dir.path("repo/src/b.py"));
  // A FIFO with no writer would block an open for reading, so a finished report shows it was never
  // read as a file.
  ASSERT_EQ(::mkfifo(dir.path("repo/src/b.py").c_str(), 0600), 0);
  const auto report = tool_improve_rules(ctx, Json::object());
  ASSERT_TRUE(report) << report.error();
  EXPECT_NE(report->find("- **t**: 0 matches ✗ (no matches — consider removing)\n"),
            std::string::npos)
      << *report;
}

// The statistics reports are kept between calls, but not past an index run that changed them.
TEST(StatsToolsReindex, ReportsFollowTheIndex) {
  // A 200 ms debounce keeps the watcher's wait short.
  TempRepo repo({{"src/app.py", "def hello():\n    pass\n"},
                 {".tarn-wick.toml", "watch_debounce_ms = 200\n"}});
  // serve_state returns a context and a server with a file watcher over the repository.
  auto [ctx, server] = testing_fixture::serve_state(repo.root());
  ASSERT_TRUE(server.has_watcher());
  // The first call builds the statistics report that later calls reuse.
  ASSERT_NE(tool_codebase_stats(ctx, Json::object())->find("- **Symbols**: 1\n"),
            std::string::npos);
  EXPECT_EQ(*tool_tribal_knowledge(ctx, Json::object()), "No tribal knowledge risks detected.");
  // long_one spans 1 + 40 = 41 lines, well past the 30 that scores no risk.
  std::string source = "def hello():\n    pass\n\n\ndef long_one():\n";
  for (int i = 0; i < 40; ++i) source += fmt::format("    x{} = {}\n", i, i);
  repo.write("src/app.py", source);
  // Polls for up to 30 seconds. Each round waits 50 ms, then lets the server reindex any change
  // the watcher saw.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tool_codebase_stats(ctx, Json::object())->find("- **Symbols**: 2\n") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.check_and_reindex();
  }
  EXPECT_NE(tool_codebase_stats(ctx, Json::object())->find("- **Symbols**: 2\n"),
            std::string::npos);
  EXPECT_NE(tool_tribal_knowledge(ctx, Json::object())->find("app::long_one"), std::string::npos);
}

// The suffix is the last word that starts with a capital. "XMLParser" shows that a capital
// followed by lowercase starts a new word. "HTTP" shows that a run of capitals splits at its last
// letter.
TEST(ExtractPascalSuffix, LastWord) {
  struct Case {
    std::string_view name;
    std::optional<std::string> suffix;
  };
  // A name with no capital is returned whole, and an empty one gives no suffix. Non-ASCII capitals
  // such as É and Ö count, and an underscore does not split.
  for (const Case& c : std::initializer_list<Case>{{"UserService", "Service"},
                                                   {"XMLParser", "Parser"},
                                                   {"fooBar", "Bar"},
                                                   {"parse", "parse"},
                                                   {"", std::nullopt},
                                                   {"A", "A"},
                                                   {"HTTP", "P"},
                                                   {"ÉcoleÖffentlich", "Öffentlich"},
                                                   {"Order_service", "Order_service"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_pascal_suffix(c.name), c.suffix);
  }
}

// Builds a function node whose span covers exactly lines rows, counted inclusively from row 10.
// For example, 31 lines gives rows 10 to 40.
CodeNode function_node(std::string fqn, uint32_t lines, uint32_t complexity,
                       std::optional<std::string> docstring = std::nullopt) {
  CodeNode node;
  node.fqn = FQN(std::move(fqn));
  node.kind = NodeKind::Function;
  node.span.start_row = 10;
  node.span.end_row = 10 + lines - 1;
  node.complexity = complexity;
  node.docstring = std::move(docstring);
  return node;
}

// Per the case names, 31 lines at complexity 0 scores 9.3, which is MEDIUM. Two docstring words
// divide that by 3, giving LOW. At 60 lines the score is HIGH.
TEST(DetectTribalKnowledge, ScoresAndLevels) {
  struct Case {
    std::string_view what;
    std::vector<CodeNode> nodes;
    std::string expected;
  };
  CodeNode backwards = function_node("m::backwards", 1, 6);
  backwards.span.end_row = 3;  // before its start: one line
  CodeNode method = function_node("m::C::run", 60, 0);
  method.kind = NodeKind::Method;
  // A class far over any threshold, included to show that classes are left out.
  CodeNode klass = function_node("m::Big", 400, 40);
  klass.kind = NodeKind::Class;
  // The methods and the 60-line function tie and keep their input order. backwards, with
  // complexity 6 over one line, is ranked last.
  const std::vector<Case> cases = {
      {"30 lines, complexity 5",
       {function_node("m::a", 30, 5), function_node("m::b", 30, 5)},
       "No tribal knowledge risks detected."},
      {"31 lines scores 9.3",
       {function_node("m::long", 31, 0)},
       "Tribal Knowledge Risks (complex + undocumented):\n  1. m::long (C:0, 31L, 0 docs) — "
       "MEDIUM\n"},
      {"two docstring words divide by 3",
       {function_node("m::long", 31, 0, "Moves\n\t rows  ")},
       "Tribal Knowledge Risks (complex + undocumented):\n  1. m::long (C:0, 31L, 2 docs) — LOW\n"},
      {"end before start, classes ignored, methods kept, ties in node order",
       {backwards, klass, method, function_node("m::same", 60, 0)},
       "Tribal Knowledge Risks (complex + undocumented):\n  1. m::C::run (C:0, 60L, 0 docs) — "
       "HIGH\n  2. m::same (C:0, 60L, 0 docs) — HIGH\n  3. m::backwards (C:6, 1L, 0 docs) — "
       "LOW\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(detect_tribal_knowledge(SymbolTable::from_records(c.nodes).symbols(), 10),
              c.expected);
  }
  std::vector<CodeNode> many;
  // Twelve equal 40-line functions with a limit of 10: the list stops at the tenth, m::f9, so
  // m::f10 and m::f11 are absent.
  for (int i = 0; i < 12; ++i) many.push_back(function_node(fmt::format("m::f{}", i), 40, 0));
  const std::string limited =
      detect_tribal_knowledge(SymbolTable::from_records(many).symbols(), 10);
  EXPECT_NE(limited.find("10. m::f9 "), std::string::npos);
  EXPECT_EQ(limited.find("m::f10"), std::string::npos);
}

}  // namespace
}  // namespace tw::mcp
