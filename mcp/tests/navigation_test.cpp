// The reading and navigation tools and the navigate router in-process on fixture repositories:
// golden text of every tool and of the onboarding and audit reports, the impact walk's order,
// the router's argument rules, and the skeleton tool's path, repetition and cache rules.
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include "server/routers/navigate_reports.h"
#include "server/tools_navigation/impact_graph.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;
using golden::expect_golden;
using testing::TempRepo;
using testing_fixture::make_server;

constexpr std::string_view kServer = R"(from core.util import helper


def main():
    """Start the server."""
    return handle(1)


def handle(x):
    return helper(x) + 1


def _unused_private(a):
    b = a
    c = b
    return c


def branchy(x):
    if x > 1:
        if x > 2:
            if x > 3:
                if x > 4:
                    if x > 5:
                        if x > 6:
                            if x > 7:
                                return 7
    return x
)";

constexpr std::string_view kUtil = R"(def helper(x):
    return ping(x)


def ping(x):
    return pong(x)


def pong(x):
    if x:
        return ping(x - 1)
    return 0


def _twin_a(items):
    total = 0
    for item in items:
        total += item
    return total


def _twin_b(items):
    total = 0
    for item in items:
        total += item
    return total
)";

// A test file under tests/ whose only function calls helper.
constexpr std::string_view kTest = "def test_helper():\n    assert helper(1) == 1\n";

// A function of more than 100 lines: a long method.
std::string long_function() {
  // One def line, 110 assignment lines and a return make 112 lines. The file also comes to about
  // 1690 bytes (lines of 14 to 16 bytes each), so the skeleton test's 1024-byte bound refuses it.
  std::string text = "def _long_unused():\n";
  for (int i = 0; i < 110; ++i) text += "    value = " + std::to_string(i) + "\n";
  return text + "    return value\n";
}

// Serves a six-file fixture repository in-process for each test; every test gets a fresh temporary
// root.
class Navigation : public ::testing::Test {
 protected:
  // All files are written before serve_into receives the root, which then fills ctx_ and server_.
  void SetUp() override {
    // watch = false turns the watcher off; the skeleton cache test relies on that to show that an
    // edit is noticed through the file's status alone.
    repo_.write(".tarn-wick.toml", "watch = false\n");
    repo_.write("src/api/server.py", kServer);
    repo_.write("src/core/util.py", kUtil);
    repo_.write("src/core/big.py", long_function());
    repo_.write("tests/test_util.py", kTest);
    repo_.write("main.py", "def run():\n    return 0\n");
    testing_fixture::serve_into(repo_.root(), ctx_, server_);
  }

  // Records a failure when the outcome is an error, yet still returns the error's message so the
  // golden diff shows it instead of dereferencing an empty outcome.
  std::string text(const ToolOutcome& outcome) const {
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? *outcome : outcome.error().message;
  }

  // The repository directory lives as long as the fixture, so the state served from it stays
  // backed by real files.
  TempRepo repo_;
  // Held in optionals because serve_into fills them after construction; both are empty until SetUp
  // runs.
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

using Tool = ToolOutcome (*)(const ToolContext&, const Json&);

// Each tool's full text is compared with a stored golden file, including edge arguments: limit 0,
// depth 0, a trace with no path, a trace to itself, a "./" path and a missing file.
TEST_F(Navigation, ToolsMatchGoldenText) {
  struct Case {
    std::string golden;
    Tool tool;
    Json arguments;
  };
  // Every case goes through text(), which expects success. So the missing-file summary and the
  // batch entry nothing.py must be answered inside the text rather than as errors.
  const Case cases[] = {
      {"nav_smells.out", &tool_detect_smells, Json::object()},
      {"nav_dead_code.out", &tool_find_dead_code, Json::object()},
      {"nav_dead_code_all.out",
       &tool_find_dead_code,
       {{"exclude_exported", false}, {"exclude_tests", false}, {"limit", 3}}},
      {"nav_dead_code_zero.out", &tool_find_dead_code, {{"limit", 0}}},
      {"nav_impact_both.out", &tool_get_impact_graph, {{"symbol", "handle"}}},
      {"nav_impact_in.out",
       &tool_get_impact_graph,
       {{"symbol", "ping"}, {"depth", 3}, {"direction", "in"}}},
      {"nav_impact_out_zero.out",
       &tool_get_impact_graph,
       {{"symbol", "main"}, {"depth", 0}, {"direction", "outgoing"}}},
      {"nav_trace.out", &tool_trace_execution_path, {{"from", "main"}, {"to", "pong"}}},
      {"nav_trace_none.out",
       &tool_trace_execution_path,
       {{"from", "pong"}, {"to", "main"}, {"max_depth", 4}}},
      {"nav_trace_self.out", &tool_trace_execution_path, {{"from", "main"}, {"to", "main"}}},
      {"nav_architecture.out", &tool_get_architecture_overview, Json::object()},
      {"nav_architecture_no_cycles.out", &tool_get_architecture_overview, {{"show_cycles", false}}},
      {"nav_onboard.out", &router_navigate, {{"action", "onboard"}}},
      {"nav_audit.out", &router_navigate, {{"action", "audit"}}},
      {"read_skeleton.out",
       &tool_get_skeleton,
       {{"files", {"src/core/util.py", "main.py"}}, {"detail", "minimal"}}},
      {"read_file_summary.out", &tool_get_file_summary, {{"file", "src/api/server.py"}}},
      // "./" names the stored file as the plain path does.
      {"read_file_summary_dot_slash.out",
       &tool_get_file_summary,
       {{"file", "./src/api/server.py"}}},
      {"read_file_summary_missing.out", &tool_get_file_summary, {{"file", "./src/api/nothing.py"}}},
      {"read_batch.out",
       &tool_batch_file_summary,
       {{"files", {"src/core/util.py", "src/api/server.py", "nothing.py"}},
        {"include_dependencies", true}}},
      {"read_batch_plain.out",
       &tool_batch_file_summary,
       {{"files", {"main.py"}}, {"include_signatures", false}, {"include_dependencies", true}}},
      {"read_expand.out", &tool_expand_context, {{"symbol", "ping"}}},
      {"read_expand_budget.out", &tool_expand_context, {{"symbol", "helper"}, {"max_tokens", 0}}},
  };
  for (const Case& c : cases) {
    // The golden file name labels any failure, so a mismatch points at its case.
    SCOPED_TRACE(c.golden);
    expect_golden(c.golden, text(c.tool(*ctx_, c.arguments)));
  }
}

// A symbol that no call edge reaches is split in two. It is dead when its name appears nowhere
// else (_orphan). It is unsure when the name appears in another file, whether as a value
// (_on_save) or in a file the index does not parse (_nightly).
TEST(DeadCode, NameUsedInAnotherFileIsSetApartAsUnsure) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("src/hooks.py",
             "def _on_save(x):\n    return x\n\n\ndef _orphan():\n    return 1\n\n\n"
             "def _nightly():\n    return 2\n");
  // Passed as a value: no call edge reaches it.
  repo.write("src/app.py", "from hooks import _on_save\n\nHANDLERS = [_on_save]\n");
  // Named by a file the index does not parse.
  repo.write("deploy/crontab", "0 3 * * * python -c 'import hooks; hooks._nightly()'\n");
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  // The limit holds for each list on its own: a limit of 2 still shows one dead and two unsure.
  for (const Json& arguments : {Json::object(), Json{{"limit", 2}}}) {
    SCOPED_TRACE(arguments.dump());
    const ToolOutcome outcome = tool_find_dead_code(ctx, arguments);
    ASSERT_TRUE(outcome) << outcome.error();
    const std::string& text = *outcome;
    // The heading's count is 2: _on_save and _nightly, while _orphan stays in the dead list above
    // it.
    const size_t unsure =
        text.find("## Unsure (2 symbols whose name appears elsewhere in the code)");
    ASSERT_NE(unsure, std::string::npos) << text;
    // Placement is judged by position relative to the unsure heading: before it means listed as
    // dead, after it means unsure.
    EXPECT_LT(text.find("`_orphan`"), unsure) << text;
    EXPECT_GT(text.find("`_on_save`"), unsure) << text;
    EXPECT_GT(text.find("`_nightly`"), unsure) << text;
    EXPECT_NE(text.find("_Dead means that no edge of the code graph reaches the symbol."),
              std::string::npos);
  }
}

// Calls go through the server by tool name, so every error arrives as result text prefixed with
// "(error) ". These are argument-type, missing-argument and action-name errors.
TEST_F(Navigation, FailuresBeforeAnyLookup) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string error;
  };
  const Case cases[] = {
      {"get_impact_graph", {{"symbol", 3}}, "argument symbol must be a string"},
      {"get_impact_graph", {{"symbol", ""}}, "Symbol '' not found. Try a more specific name."},
      {"trace_execution_path", {{"from", "main"}}, "missing required argument: to"},
      {"trace_execution_path", {{"to", "main"}}, "missing required argument: from"},
      {"expand_context", Json::array(), "missing required argument: symbol"},
      {"get_file_summary", {{"file", true}}, "argument file must be a string"},
      {"batch_file_summary", {{"files", "main.py"}}, "argument files must be an array"},
      {"get_skeleton", Json::object(), "missing required argument: files"},
      {"get_skeleton", {{"files", {"README.md"}}}, "Unsupported language: README.md"},
      {"navigate",
       {{"action", "Audit"}},
       "Unknown navigate action: Audit. Use: deps, trace, architecture, dead-code, impact, smells, "
       "onboard, audit"},
  };
  // The label joins the tool name and the dumped arguments, so two cases for one tool stay apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(
        testing_fixture::result_text(testing_fixture::call_tool(*server_, c.tool, c.arguments)),
        "(error) " + c.error);
  }
}

// Each router call must give exactly what the matching direct tool call gives. This pins how the
// router rewrites its arguments.
TEST_F(Navigation, RouterHandsActionsToTheTools) {
  const ToolContext& ctx = *ctx_;
  struct Case {
    Json router;
    Tool tool;
    Json direct;
  };
  // With no action, the router runs impact with direction both and truncates depth 2.5 to 2. With
  // action impact, direction becomes in, depth 1 is raised to 3, and depth 7 passes through.
  const Case cases[] = {
      {{{"symbol", "ping"}, {"depth", 2.5}},
       &tool_get_impact_graph,
       {{"symbol", "ping"}, {"depth", 2}, {"direction", "both"}}},
      {{{"action", "impact"}, {"symbol", "ping"}, {"depth", 1}},
       &tool_get_impact_graph,
       {{"symbol", "ping"}, {"depth", 3}, {"direction", "in"}}},
      {{{"action", "impact"}, {"symbol", "ping"}, {"depth", 7}},
       &tool_get_impact_graph,
       {{"symbol", "ping"}, {"depth", 7}, {"direction", "in"}}},
      {{{"action", "trace"}, {"from", "main"}, {"to", "pong"}, {"depth", 2}},
       &tool_trace_execution_path,
       {{"from", "main"}, {"to", "pong"}, {"max_depth", 10}}},
      {{{"action", "trace"}, {"from", "main"}, {"to", "pong"}, {"depth", 12}},
       &tool_trace_execution_path,
       {{"from", "main"}, {"to", "pong"}, {"max_depth", 12}}},
      {{{"action", "architecture"}}, &tool_get_architecture_overview, Json::object()},
      {{{"action", "dead-code"}}, &tool_find_dead_code, Json::object()},
      {{{"action", "smells"}}, &tool_detect_smells, Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.router.dump());
    const ToolOutcome routed = router_navigate(ctx, c.router);
    const ToolOutcome direct = c.tool(ctx, c.direct);
    // Both calls must succeed or fail together before their texts or error messages are compared.
    ASSERT_EQ(static_cast<bool>(routed), static_cast<bool>(direct));
    EXPECT_EQ(routed ? *routed : routed.error().message, direct ? *direct : direct.error().message);
  }
  // An action that looks a symbol up needs one: the empty name is never looked up.
  const ToolOutcome empty = router_navigate(ctx, Json::object());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "missing required argument: symbol");
}

// expand_context checks the delivered set first: a delivered file covers the symbols in it, and a
// delivered FQN covers that symbol.
TEST_F(Navigation, ExpandContextAnswersDeliveredSymbolsAndFiles) {
  const ToolContext& ctx = *ctx_;
  {
    auto kept = ctx.delivered();
    kept.insert("src/core/util.py");
    ctx.set_delivered(kept);
  }
  EXPECT_EQ(text(tool_expand_context(ctx, {{"symbol", "pong"}})),
            "ℹ️ Already in context: `util::pong` (function at src/core/util.py:L9)");
  // Replaces the whole set with one FQN, so util.py is no longer delivered after this line.
  ctx.set_delivered({"server::main"});
  EXPECT_EQ(text(tool_expand_context(ctx, {{"symbol", "server::main"}})),
            "ℹ️ Already in context: `server::main` (function at src/api/server.py:L4)");
}

// Symbols of several languages whose names agents write as the language does: a Java class in
// java/util, Go's Marshal in encoding/json/encode.go, two Go types with a WriteString method in
// strings/, a Python class under asyncio/, a Rust function in an impl block, and a name that
// twelve classes share.
class LanguageNames : public ::testing::Test {
 protected:
  // Each file pairs a symbol with a name written in its language's style. Several names are
  // deliberately shared: resize (Java and Python), WriteString (two Go types), new (Rust impl and
  // module) and step (twelve classes).
  void SetUp() override {
    repo_.write(".tarn-wick.toml", "watch = false\n");
    repo_.write("java/util/HashMap.java",
                "package java.util;\n\npublic class HashMap {\n    final Object resize() {\n"
                "        return null;\n    }\n\n    public Object put(Object key) {\n"
                "        resize();\n        return key;\n    }\n}\n");
    repo_.write("java/util/Integer.java",
                "package java.util;\n\npublic final class Integer {\n"
                "    public static int parseInt(String s) {\n        return 0;\n    }\n}\n");
    // The package is json but the file stem is encode, so the FQN is encode::Marshal while lookups
    // may use the folder path.
    repo_.write("encoding/json/encode.go",
                "package json\n\nfunc Marshal(v any) ([]byte, error) {\n\treturn nil, nil\n}\n");
    repo_.write("strings/builder.go",
                "package strings\n\ntype Builder struct {\n\tbuf []byte\n}\n\n"
                "func (b *Builder) WriteString(s string) (int, error) {\n"
                "\tb.buf = append(b.buf, s...)\n\treturn len(s), nil\n}\n");
    // A second WriteString in the same folder, on an unexported type, makes the bare name
    // ambiguous.
    repo_.write("strings/replace.go",
                "package strings\n\ntype stringWriter struct{}\n\n"
                "func (w stringWriter) WriteString(s string) (int, error) {\n\treturn 0, nil\n}\n");
    // The receiver's type is not known where the call is read: no edge.
    repo_.write("app/main.go",
                "package main\n\nimport (\n\t\"encoding/json\"\n\t\"strings\"\n)\n\n"
                "func run() {\n\tb := pool.Get()\n\tb.WriteString(\"x\")\n"
                "\tjson.Marshal(1)\n}\n");
    // A second resize, so the bare name matches both this method and HashMap's.
    repo_.write(
        "py/asyncio/base_events.py",
        "class BaseEventLoop:\n    def call_soon(self, callback):\n        return callback\n\n"
        "    def resize(self):\n        return 1\n");
    repo_.write("rs/ledger.rs",
                "pub struct Ledger {}\n\nimpl Ledger {\n    pub fn new() -> Ledger {\n"
                "        Ledger {}\n    }\n}\n");
    repo_.write("rs/store.rs", "pub fn new() -> u32 {\n    0\n}\n");
    // Builds classes C01 to C12; {:02} pads the number, so names sort as C01, C02 and so on, each
    // with a step method returning its number.
    std::string steps;
    for (int i = 1; i <= 12; ++i) {
      steps += fmt::format("class C{:02}:\n    def step(self):\n        return {}\n\n\n", i, i);
    }
    repo_.write("py/steps.py", steps);
    testing_fixture::serve_into(repo_.root(), ctx_, server_);
  }

  std::string text(const ToolOutcome& outcome) const {
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? *outcome : outcome.error().message;
  }

  TempRepo repo_;
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

// Each name goes through impact, trace and expand, which must agree on the resolved FQN and on the
// note that names the other matches.
TEST_F(LanguageNames, ToolsResolveNamesAsTheLanguageWritesThem) {
  const ToolContext& ctx = *ctx_;
  struct Case {
    std::string_view name;
    // The FQN joins the file stem, any enclosing type and the name, as in
    // HashMap::HashMap::resize.
    std::string_view fqn;   // empty: not found
    std::string_view note;  // the line naming the others, empty when there are none
  };
  // These spell one Java method with dots, a package prefix or ::, and all of them resolve to the
  // same FQN.
  const Case cases[] = {
      {"HashMap.resize", "HashMap::HashMap::resize", ""},
      {"Integer.parseInt", "Integer::Integer::parseInt", ""},
      {"java.util.HashMap.resize", "HashMap::HashMap::resize", ""},
      {"HashMap::resize", "HashMap::HashMap::resize", ""},
      // The package's folder holds two WriteString methods: the type picks one.
      {"strings.Builder.WriteString", "builder::Builder::WriteString", ""},
      {"Builder.WriteString", "builder::Builder::WriteString", ""},
      // Package names that are not file stems: the folder names the module.
      {"json.Marshal", "encode::Marshal", ""},
      {"encoding.json.Marshal", "encode::Marshal", ""},
      {"encoding/json.Marshal", "encode::Marshal", ""},
      {"asyncio.BaseEventLoop.call_soon", "base_events::BaseEventLoop::call_soon", ""},
      // A method of an impl block is named with its type; a module's function with its file.
      {"Ledger.new", "ledger::Ledger::new", ""},
      {"store.new", "store::new", ""},
      {"resize", "HashMap::HashMap::resize",
       "_`resize` matches 2 symbols: took `HashMap::HashMap::resize`; also "
       "`base_events::BaseEventLoop::resize`._\n"},
      {"WriteString", "builder::Builder::WriteString",
       "_`WriteString` matches 2 symbols: took `builder::Builder::WriteString`; also "
       "`replace::stringWriter::WriteString`._\n"},
      {"step", "steps::C01::step",
       "_`step` matches 12 symbols: took `steps::C01::step`; also `steps::C02::step`, "
       "`steps::C03::step`, `steps::C04::step`, `steps::C05::step`, `steps::C06::step`, "
       "`steps::C07::step`, `steps::C08::step`, `steps::C09::step`, `steps::C10::step`, "
       "`steps::C11::step` and 1 more._\n"},
      {"json.Unmarshal", "", ""},
      {"strings.Builder.Reset", "", ""},
      {"java.util.Nothing", "", ""},
      {"HashMap..resize", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutcome impact =
        tool_get_impact_graph(ctx, {{"symbol", c.name}, {"depth", 1}, {"direction", "in"}});
    const ToolOutcome trace =
        tool_trace_execution_path(ctx, {{"from", c.name}, {"to", c.fqn.empty() ? "run" : c.fqn}});
    const ToolOutcome expand = tool_expand_context(ctx, {{"symbol", c.name}});
    // All three tools must fail the same way, with the same message and the NodeNotFound kind.
    if (c.fqn.empty()) {
      const std::string error =
          fmt::format("Symbol '{}' not found. Try a more specific name.", c.name);
      for (const ToolOutcome* outcome : {&impact, &trace, &expand}) {
        // If the call unexpectedly succeeded, its text is printed.
        ASSERT_FALSE(*outcome) << **outcome;
        EXPECT_EQ(outcome->error().message, error);
        EXPECT_EQ(outcome->error().kind, ErrorKind::NodeNotFound);
      }
      continue;
    }
    // In each header the note is followed by a blank line; without a note, nothing is inserted.
    const std::string note = c.note.empty() ? "" : std::string(c.note) + "\n";
    ASSERT_TRUE(impact) << impact.error();
    EXPECT_TRUE(impact->starts_with(
        fmt::format("## Impact Graph: `{}`\n\n{}Depth: 1, Direction: in\n", c.fqn, note)))
        << *impact;
    ASSERT_TRUE(trace) << trace.error();
    EXPECT_TRUE(trace->starts_with(
        fmt::format("## Execution Path: `{}` -> `{}`\n\n{}1. `{}` _", c.fqn, c.fqn, note, c.fqn)))
        << *trace;
    ASSERT_TRUE(expand) << expand.error();
    EXPECT_TRUE(expand->starts_with(fmt::format("## Expand: `{}`\n\n{}### Source", c.fqn, note)))
        << *expand;
  }
}

// The counts are lower bounds: run() calls WriteString on a value whose type is not known.
TEST_F(LanguageNames, ImpactSaysWhatTheGraphCannotSee) {
  // Two router impact reports are joined into one golden text: one for the ambiguous WriteString
  // and one for the folder-named json.Marshal.
  expect_golden("nav_impact_unseen.out",
                text(router_navigate(
                    *ctx_, {{"action", "impact"}, {"symbol", "WriteString"}, {"depth", 1}})) +
                    text(router_navigate(
                        *ctx_, {{"action", "impact"}, {"symbol", "json.Marshal"}, {"depth", 1}})));
}

// get_skeleton refuses paths that lead outside the root by any route (absolute, symlink or ..),
// missing files and files over the size bound. A refusal alone fails the call, while among
// readable files it becomes a line in place.
TEST_F(Navigation, SkeletonPathsStayInsideTheRootAndUnderTheSizeBound) {
  const ToolContext& ctx = *ctx_;
  // A second temporary repository supplies a file outside the served root. The symlink inside the
  // root points at it.
  TempRepo outside({{"secret.py", "def secret():\n    pass\n"}});
  fs::create_symlink(outside.path("secret.py"), repo_.path("src/link.py"));
  // bounded is a second state opened after the config gains max_file_size = 1024. ctx keeps the
  // state served in SetUp.
  repo_.write(".tarn-wick.toml", "watch = false\nmax_file_size = 1024\n");
  OpenedState bounded_state = testing_fixture::open_test_state(repo_.root());
  const ToolContext bounded(*bounded_state.state);

  // An absolute path inside the root gives the same skeleton as the relative one, with only the
  // first "main.py" (7 characters) replaced by the absolute path.
  const std::string relative = text(tool_get_skeleton(ctx, {{"files", {"main.py"}}}));
  const std::string absolute = repo_.path("main.py").string();
  std::string expected = relative;
  expected.replace(expected.find("main.py"), 7, absolute);
  EXPECT_EQ(text(tool_get_skeleton(ctx, {{"files", {absolute}}})), expected);

  struct Case {
    const ToolContext* ctx;
    std::string path;
    std::string error;
  };
  const std::string outside_path = outside.path("secret.py").string();
  const Case cases[] = {
      {&ctx, outside_path, "Failed to read " + outside_path + ": leads outside the repository"},
      {&ctx, "src/link.py", "Failed to read src/link.py: leads outside the repository"},
      {&ctx, "../secret.py", "Failed to read ../secret.py: leads outside the repository"},
      {&ctx, "gone.py", "Failed to read gone.py: No such file or directory (os error 2)"},
      {&bounded, "src/core/big.py", "Failed to read src/core/big.py: larger than 1024 bytes"},
  };
  // The main.py section alone: everything before the first "---".
  const std::string main_skeleton = relative.substr(0, relative.find("---"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The number of cached skeletons is taken before each refused call so it can be compared
    // afterwards.
    const size_t cached = testing_fixture::cached_skeletons(*c.ctx);
    const ToolOutcome alone = tool_get_skeleton(*c.ctx, {{"files", {c.path}}});
    ASSERT_FALSE(alone) << *alone;
    EXPECT_EQ(alone.error().message, c.error);
    // A failing call leaves the cache as it was.
    EXPECT_EQ(testing_fixture::cached_skeletons(*c.ctx), cached);
    // Among readable files, the refused one is named with its reason in its place and the others
    // are answered.
    const ToolOutcome mixed =
        tool_get_skeleton(*c.ctx, {{"files", {"main.py", c.path, "main.py"}}});
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_TRUE(mixed->starts_with(main_skeleton + c.error + "\n\n" + main_skeleton + "---\n"))
        << *mixed;
  }
  // With nothing readable, every reason in the order given.
  const ToolOutcome none =
      tool_get_skeleton(ctx, {{"files", {"gone.py", "../secret.py", "gone.py"}}});
  ASSERT_FALSE(none) << *none;
  EXPECT_EQ(none.error().message,
            "Failed to read gone.py: No such file or directory (os error 2)\n"
            "Failed to read ../secret.py: leads outside the repository");
}

// A path asked for 1000 times is answered each time from a single cache entry. The entry is
// rebuilt when the file changes on disk.
TEST_F(Navigation, SkeletonOfARepeatedPathIsMadeOnceAndFollowsEdits) {
  const ToolContext& ctx = *ctx_;
  Json files = Json::array();
  for (int i = 0; i < 1000; ++i) files.push_back("main.py");
  const std::string once = text(tool_get_skeleton(ctx, {{"files", {"main.py"}}}));
  const std::string section = once.substr(0, once.find("---"));
  const std::string repeated = text(tool_get_skeleton(ctx, {{"files", files}}));
  // The first two sections of the repeated answer must each equal the single-file section.
  EXPECT_EQ(repeated.substr(0, section.size() * 2), section + section);
  // On failure, only the text after the last "---" is printed.
  EXPECT_NE(repeated.find("(24000 -> "), std::string::npos)
      << repeated.substr(repeated.rfind("---"));
  // A thousand repeats leave exactly one cached skeleton.
  EXPECT_EQ(testing_fixture::cached_skeletons(ctx), 1u);

  // Without a watcher nothing empties the cache: the file's status tells the entry is stale.
  repo_.write("main.py", "def run_again(flag):\n    return 0\n");
  const std::string edited = text(tool_get_skeleton(ctx, {{"files", {"main.py"}}}));
  EXPECT_NE(edited.find("run_again"), std::string::npos) << edited;
  EXPECT_EQ(testing_fixture::cached_skeletons(ctx), 1u);
}

// Scores sum to 1 over every symbol: on hundreds of symbols each is a small fraction, and the
// hot spots still tell their rows apart (a hub called 50 times, one called 20 times, a caller).
TEST(NavigationReports, HotSpotScoresTellRowsApartOnManySymbols) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  std::string source = "def hub():\n    return 1\n\n\ndef mid():\n    return 2\n";
  // hub has 50 callers a0..a49 and mid has 20 callers b0..b49 style b0..b19. The 600 c functions
  // call nothing, so the table ranks 672 symbols in all.
  for (int i = 0; i < 50; ++i) source += fmt::format("\n\ndef a{}():\n    return hub()\n", i);
  for (int i = 0; i < 20; ++i) source += fmt::format("\n\ndef b{}():\n    return mid()\n", i);
  for (int i = 0; i < 600; ++i) source += fmt::format("\n\ndef c{}():\n    return {}\n", i, i);
  repo.write("many.py", source);
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  const ToolOutcome report = tool_get_architecture_overview(ctx, Json::object());
  ASSERT_TRUE(report) << report.error();
  // Starts at hub's row so that the three scores read are hub's and the two rows after it.
  const std::string rows = report->substr(report->find("| `many::hub` |"));
  std::vector<std::string> scores;
  // Each pass takes the cell between the first "` | " and the next " |", then moves at past the
  // next newline, until three scores are collected.
  for (size_t at = 0; scores.size() < 3; at = rows.find('\n', at) + 1) {
    const size_t start = rows.find("` | ", at) + 4;
    scores.push_back(rows.substr(start, rows.find(" |", start) - start));
  }
  EXPECT_NE(scores[0], scores[1]) << rows;
  EXPECT_NE(scores[1], scores[2]) << rows;
  // The column header states that the scores are printed as multiples of the mean.
  EXPECT_NE(report->find("| Symbol | PageRank (× mean) |"), std::string::npos);
}

// An audit of a repository that holds only its config must still succeed and match its golden
// text.
TEST(NavigationReports, EmptyRepositoryAudit) {
  TempRepo repo({{".tarn-wick.toml", "watch = false\n"}});
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  const ToolOutcome audit = router_navigate(ctx, {{"action", "audit"}});
  ASSERT_TRUE(audit) << audit.error();
  expect_golden("nav_audit_empty.out", *audit);
}

// Builds a record spanning 41 rows from the given row, with complexity defaulting to 1, so report
// tests can fill a symbol table without parsing.
CodeNode report_node(std::string fqn, std::string name, std::string file, NodeKind kind,
                     uint32_t row, bool exported, uint32_t complexity = 1) {
  CodeNode node;
  node.fqn = FQN(std::move(fqn));
  node.name = std::move(name);
  node.file_path = std::move(file);
  node.kind = kind;
  node.span.start_row = row;
  node.span.end_row = row + 40;
  node.line_count = 41;
  node.is_exported = exported;
  node.complexity = complexity;
  return node;
}

// The onboarding report is run once with project rules and compiled layers and once with empty
// rules. The audit report is also checked against the same rules.
TEST(NavigationReports, OnboardingWithRulesAndAuditLayers) {
  const std::vector<CodeNode> nodes = {
      report_node("app::App", "App", "src/web/app.ts", NodeKind::Class, 0, true, 2),
      report_node("app::Server", "Server", "src/web/app.ts", NodeKind::Class, 50, true, 3),
      report_node("db::connect", "connect", "src/db/pool.ts", NodeKind::Function, 3, false, 9),
      report_node("db::import::pg", "pg", "src/db/pool.ts", NodeKind::Import, 0, false),
      report_node("main::main", "main", "main.ts", NodeKind::Function, 0, true, 4),
  };
  ProjectRules rules;
  rules.description = "Shop";
  // One entry point that names an existing symbol with a module and a note, and one whose name
  // matches no record and has no module.
  rules.entry_points = {{"connect", "db", "Opens the pool"}, {"missing", std::nullopt, {}}};
  rules.layers = {{"web", {"src/web/**"}, {}, "Pages"}, {"db", {"src/db/**", "main.ts"}, {}, {}}};
  const SymbolTable table = SymbolTable::from_records(nodes);
  // The graph is built from records alone, so it has no edges.
  const CodeGraph graph = table.build();
  expect_golden("nav_onboard_rules.out",
                navigate::onboarding_report(rules, rules.compile_layers(), table));
  expect_golden("nav_onboard_plain.out",
                navigate::onboarding_report(ProjectRules{}, CompiledLayers{}, table));
  // One symbol is handed to the audit as dead.
  const Symbol* const dead[] = {table.find("db::connect")};
  expect_golden("nav_audit_rules.out", navigate::audit_report(rules, table, graph, 3, dead, 1));
}

// collect_directed_graph walks breadth-first, in either direction, down to a depth limit. Each
// symbol is listed once with its level, and the start is never listed.
TEST(ImpactGraph, VisitsLevelByLevelEachSymbolOnce) {
  // a calls b and c; b and c call d; d calls a (a cycle back to the start) and e.
  std::vector<CodeNode> nodes;
  for (std::string_view name : {"a", "b", "c", "d", "e"}) {
    CodeNode node;
    node.fqn = FQN(fmt::format("m::{}", name));
    node.name = std::string(name);
    node.file_path = "m.py";
    // start_row is the node's index, so a is on row 0 and e on row 4; formatting shows b as L2 and
    // d as L4.
    node.span.start_row = static_cast<uint32_t>(nodes.size());
    nodes.push_back(std::move(node));
  }
  const auto edge = [](std::string_view from, std::string_view to) {
    return CodeEdge{FQN(fmt::format("m::{}", from)), FQN(fmt::format("m::{}", to)), EdgeKind::Calls,
                    "m.py", std::nullopt};
  };
  // The edge from x names a symbol with no node.
  const CodeGraph graph =
      CodeGraph::build(nodes, {edge("a", "b"), edge("a", "c"), edge("b", "d"), edge("c", "d"),
                               edge("d", "a"), edge("d", "e"), edge("x", "e")});
  using tools_navigation::collect_directed_graph;
  using tools_navigation::ImpactEntry;
  struct Case {
    std::string start;
    uint64_t depth;
    bool incoming;
    std::vector<ImpactEntry> expected;
  };
  const Case cases[] = {
      // The edge added last comes first; d is reached from c first and listed once.
      {"m::a", 5, false, {{FQN("m::c"), 1}, {FQN("m::b"), 1}, {FQN("m::d"), 2}, {FQN("m::e"), 3}}},
      {"m::a", 1, false, {{FQN("m::c"), 1}, {FQN("m::b"), 1}}},
      {"m::a", 0, false, {}},
      {"m::d", 2, true, {{FQN("m::c"), 1}, {FQN("m::b"), 1}, {FQN("m::a"), 2}}},
      {"m::unknown", 3, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " " + std::to_string(c.depth));
    EXPECT_EQ(collect_directed_graph(graph, c.start, c.depth, c.incoming), c.expected);
  }
  const SymbolTable table = SymbolTable::from_records(nodes);
  std::string out;
  // Each entry is indented two spaces per level. An FQN missing from the table is printed with a
  // trailing space and no kind or location.
  tools_navigation::format_graph_nodes(
      out, {{FQN("m::b"), 1}, {FQN("m::d"), 2}, {FQN("elsewhere::x"), 1}}, table);
  EXPECT_EQ(out,
            "  - `m::b` (function) `m.py`:L2\n    - `m::d` (function) `m.py`:L4\n"
            "  - `elsewhere::x` \n");
  out.clear();
  // An empty list prints a single placeholder line.
  tools_navigation::format_graph_nodes(out, {}, table);
  EXPECT_EQ(out, "_None found._\n");
}

}  // namespace
}  // namespace tw::mcp
