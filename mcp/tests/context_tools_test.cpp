// The context tools and the `context` router in-process on a small TypeScript repository:
// golden text of each tool, the router's choice and arguments, the classifiers, argument
// failures, the delivered set, related test files and next-step hints.
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/patterns.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include "server/routers/classifiers.h"
#include "server/tools_context/context_support.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;
using testing::TempRepo;

constexpr std::string_view kRoutes =
    "import { loadUser } from \"../db/users\";\n"
    "import { render } from \"../view/render\";\n"
    "\n"
    "export class Router {\n"
    "  handler(id: string): string {\n"
    "    const user = loadUser(id);\n"
    "    return render(user);\n"
    "  }\n"
    "}\n";
// loadUsers holds a reference to loadUser inside its body. continue_context relies on this
// containment.
constexpr std::string_view kUsers =
    "export interface User {\n"
    "  name: string;\n"
    "}\n"
    "\n"
    "export function loadUser(id: string): User {\n"
    "  if (id === \"\") {\n"
    "    throw new Error(\"empty id\");\n"
    "  }\n"
    "  return { name: id };\n"
    "}\n"
    "\n"
    "export function loadUsers(ids: string[]): User[] {\n"
    "  return ids.map(loadUser);\n"
    "}\n";
constexpr std::string_view kRender =
    "import { User } from \"../db/users\";\n"
    "\n"
    "export function render(user: User): string {\n"
    "  return \"<p>\" + user.name + \"</p>\";\n"
    "}\n";

constexpr std::string_view kTrace =
    "TypeError: Cannot read properties of undefined (reading 'name')\n"
    "    at render (src/view/render.ts:4:22)\n"
    "    at Router.handler (src/api/routes.ts:7:12)\n"
    "    at Router.handler (src/api/routes.ts:7:12)\n"
    "    at Object.<anonymous> (src/missing.ts:3:1)\n";

// The repository lives in repo/, next to outside.ts at the top of the temporary folder, which is
// used to test escapes. One test file sits beside its source and one under tests/.
class ContextTools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repo/src/api/routes.ts", kRoutes);
    dir_.write("repo/src/db/users.ts", kUsers);
    dir_.write("repo/src/view/render.ts", kRender);
    dir_.write("repo/src/api/routes.test.ts", "import { Router } from \"./routes\";\n");
    dir_.write("repo/tests/src/view/render.spec.ts", "import { render } from \"../view\";\n");
    dir_.write("repo/.tarn-wick.toml", "watch = false\n");
    dir_.write("outside.ts", "export function secret() {}\n");
    // serve_into fills both optionals, so every test starts with a served repository.
    testing_fixture::serve_into(dir_.path("repo"), ctx_, server_);
  }

  // Records a failure without stopping the test and returns an empty string in its place, so the
  // later comparisons still run.
  std::string ok(ToolOutcome outcome) {
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? *outcome : std::string();
  }

  // Copies the delivered set into a vector in the set's order, ready for comparison with a literal
  // list.
  std::vector<std::string> delivered() const {
    return {ctx_->delivered().begin(), ctx_->delivered().end()};
  }

  TempRepo dir_;
  // Members are destroyed in reverse order of declaration, so ctx_ goes before server_.
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

TEST_F(ContextTools, GoldenTextOfEachTool) {
  const ToolContext& s = *ctx_;
  golden::expect_golden("context/task_compact.out",
                        ok(tool_context_for_task(s, {{"task", "add caching to loadUser"}})));
  // files_to_modify mixes a path with a number and a null, together with the skeleton mode and the
  // markdown format.
  golden::expect_golden(
      "context/task_markdown.out",
      ok(tool_context_for_task(s, {{"task", "how does rendering work"},
                                   {"files_to_modify", {"src/view/render.ts", 7, nullptr}},
                                   {"mode", "skeleton"},
                                   {"format", "markdown"}})));
  golden::expect_golden("context/debug.out", ok(tool_context_for_debug(s, {{"error", kTrace}})));
  // Review at a budget of 60.
  golden::expect_golden(
      "context/review.out",
      ok(tool_context_for_review(s, {{"changed_files", {"src/db/users.ts"}}, {"max_tokens", 60}})));
  golden::expect_golden("context/capsule.out",
                        ok(tool_get_context_capsule(s, {{"query", "render user"}})));
  golden::expect_golden("context/pipeline.out",
                        ok(tool_run_pipeline(s, {{"task", "refactor loadUser"}})));
  // The intent is given in upper case.
  golden::expect_golden("context/pipeline_explore.out",
                        ok(tool_run_pipeline(s, {{"task", "render user"}, {"intent", "EXPLORE"}})));
  golden::expect_golden("context/continue_full.out",
                        ok(tool_continue_context(s, {{"file", "src/view/render.ts"}})));
  // loadUser by name and by containment in loadUsers; a symbol matching nothing adds nothing.
  golden::expect_golden(
      "context/continue_symbols.out",
      ok(tool_continue_context(
          s, {{"file", "./src/db/users.ts"}, {"symbols", {"loadUser", "nothing", 5, "render"}}})));
}

TEST_F(ContextTools, DebugLoadsTheTracedFilesAndTheirTests) {
  // The trace holds a frame for a file that does not exist, yet the tool must still succeed.
  const std::string text = ok(tool_context_for_debug(*ctx_, {{"error", kTrace}}));
  // The bracketed frame paths are read as the files they name.
  EXPECT_NE(text.find("[T] src/view/render.ts (~"), std::string::npos) << text;
  EXPECT_NE(text.find("[T] src/api/routes.ts (~"), std::string::npos) << text;
  // The missing file's frame stays in the trace list, marked as having no symbol.
  EXPECT_NE(text.find("- **(src/missing.ts:3)** (no matching symbol)\n"), std::string::npos);
  EXPECT_NE(text.find("Tests for src/api/routes.ts: src/api/routes.test.ts\n"), std::string::npos);
  EXPECT_NE(text.find("Tests for src/view/render.ts: tests/src/view/render.spec.ts\n"),
            std::string::npos);
  // users.ts is not in the trace, but it is delivered along with the two traced files. The list is
  // sorted, as the set is.
  EXPECT_EQ(delivered(), (std::vector<std::string>{"src/api/routes.ts", "src/db/users.ts",
                                                   "src/view/render.ts"}));
}

TEST(DebugContext, AJavaFrameLoadsTheFileOfItsPackageOnly) {
  TempRepo dir;
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  // The namesakes hold smaller symbols at line 3.
  dir.write("repo/Config.java", "class RootConfig {\n  int x;\n  void load() { x = 1; }\n}\n");
  dir.write("repo/jdk/sun/security/pkcs11/Config.java",
            "package sun.security.pkcs11;\nfinal class Pkcs11Config {\n  void parse() {}\n}\n");
  dir.write("repo/src/main/java/com/example/Config.java",
            "package com.example;\npublic class Config {\n  public void load() {\n    read();\n"
            "  }\n}\n");
  // The tests outside the fixture each open their own small repository.
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  struct Case {
    std::string_view frame;
    std::string_view trace_line;
    std::string_view target;  // empty: no file of the tree is the frame's
  };
  const Case cases[] = {
      {"at com.example.Config.load(Config.java:3)",
       "- **com.example.Config.load(Config.java:3)** -> `Config::Config::load`",
       "src/main/java/com/example/Config.java"},
      // Neither the root Config.java nor the one of another package.
      {"at org.other.Config.load(Config.java:3)",
       "- **org.other.Config.load(Config.java:3)** (no matching symbol)\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const ToolOutcome outcome = tool_context_for_debug(
        ctx, {{"error", "java.lang.IllegalStateException: bad\n\t" + std::string(c.frame) + "\n"}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_NE(outcome->find(c.trace_line), std::string::npos) << *outcome;
    // The first target file's path ("[T] path (~..."), empty when there is none.
    const size_t target = outcome->find("[T] ");
    const std::string shown =
        target == std::string::npos
            ? std::string()
            : outcome->substr(target + 4, outcome->find(" (~", target) - target - 4);
    EXPECT_EQ(shown, c.target) << *outcome;
  }
}

// A Node frame whose line lies between functions: the file is the stored one its path ends
// with, the answer shows the code around the line, and the frame's name gives the symbol.
TEST(DebugContext, ANodeFrameBetweenFunctionsKeepsItsFile) {
  TempRepo dir;
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  dir.write(
      "repo/debounce.js",
      "var isObject = require('./isObject'),\n    now = require('./now');\n\n"
      "/** Used as the `TypeError` message. */\nvar FUNC_ERROR_TEXT = 'Expected a function';\n"
      "\nvar nativeMax = Math.max,\n    nativeMin = Math.min;\n\n"
      "var marker = FUNC_ERROR_TEXT;\n\nfunction debounce(func, wait) {\n"
      "  return isObject(func) ? now() : wait;\n}\n\nmodule.exports = debounce;\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  struct Case {
    std::string_view frame;
    std::string_view trace_line;
    std::string_view code;  // the traced line as the answer shows it
  };
  const Case cases[] = {
      {"at Object.debounce (/app/node_modules/lodash/debounce.js:10:5)",
       "- **(/app/node_modules/lodash/debounce.js:10)** -> `debounce::debounce`",
       "  10 | var marker = FUNC_ERROR_TEXT;\n"},
      // The file's last line; a frame of an unnamed function names no symbol.
      {"at Object.<anonymous> (/app/node_modules/lodash/debounce.js:16:1)",
       "- **(/app/node_modules/lodash/debounce.js:16)** (no matching symbol)\n",
       "  16 | module.exports = debounce;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const ToolOutcome outcome = tool_context_for_debug(
        ctx, {{"error", "TypeError: Expected a function\n    " + std::string(c.frame) + "\n"}});
    ASSERT_TRUE(outcome) << outcome.error();
    const std::string& text = *outcome;
    // An absolute frame path outside the repository must be matched by its ending, not refused.
    EXPECT_EQ(text.find("leads outside the repository"), std::string::npos) << text;
    EXPECT_NE(text.find("[T] debounce.js (~"), std::string::npos) << text;
    EXPECT_NE(text.find(c.trace_line), std::string::npos) << text;
    EXPECT_NE(text.find(c.code), std::string::npos) << text;
  }
}

// A function defined twice is stored as its later definition: a frame in it shows that one; a
// frame in the earlier one says the stored span lies elsewhere and shows the code at its line.
TEST(DebugContext, APythonFrameShowsTheDefinitionThatHoldsItsLine) {
  TempRepo dir;
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  dir.write("repo/subprocess.py",
            "class Popen:\n    if _mswindows:\n        def _execute_child(self):\n"
            "            windows()\n    else:\n        def _execute_child(self):\n"
            "            posix()\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  struct Case {
    uint32_t line;
    std::string_view trace_line;
    std::string_view code;  // the traced line as an excerpt shows it
    bool excerpt;           // whether the answer shows the code around the line
  };
  const Case cases[] = {
      {7, "- **subprocess.py:7** -> `subprocess::Popen::_execute_child` (method, L6-L7)\n",
       "  7 |             posix()\n", false},
      {4,
       "- **subprocess.py:4** -> `subprocess::Popen::_execute_child` (method, L6-L7; the "
       "symbol's stored span does not hold line 4)\n",
       "  4 |             windows()\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string trace =
        "Traceback (most recent call last):\n  File \"subprocess.py\", line " +
        std::to_string(c.line) + ", in _execute_child\nOSError: failed\n";
    const ToolOutcome outcome = tool_context_for_debug(ctx, {{"error", trace}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_NE(outcome->find(c.trace_line), std::string::npos) << *outcome;
    EXPECT_EQ(outcome->find(c.code) != std::string::npos, c.excerpt) << *outcome;
  }
}

// For each case, routing must give exactly the text and the delivered set of a direct call to the
// chosen tool with the listed arguments.
TEST_F(ContextTools, RouterCallsTheChosenToolWithItsArguments) {
  const ToolContext& s = *ctx_;
  struct Case {
    std::string_view name;
    Json context;
    std::string_view tool;
    Json arguments;
  };
  // Debug defaults to 12000 tokens, and task defaults to mode smart and 16000 tokens. Review takes
  // only the string entries of files. With no string file left, the request goes to task with
  // files passed through. An unknown mode is passed on unchanged, and an empty request becomes an
  // empty task.
  const std::vector<Case> cases = {
      {"error marker",
       {{"task", "TypeError: x is not a function"}},
       "debug",
       {{"error", "TypeError: x is not a function"}, {"max_tokens", 12000}}},
      {"multi-line trace",
       {{"task", kTrace}, {"max_tokens", 5000}},
       "debug",
       {{"error", kTrace}, {"max_tokens", 5000}}},
      {"review with files",
       {{"task", "please review"}, {"files", {"src/db/users.ts", 3}}, {"max_tokens", nullptr}},
       "review",
       {{"changed_files", {"src/db/users.ts"}}, {"max_tokens", nullptr}}},
      {"review without string files",
       {{"task", "please review"}, {"files", {3}}},
       "task",
       {{"task", "please review"},
        {"files_to_modify", {3}},
        {"mode", "smart"},
        {"max_tokens", 16000}}},
      {"task",
       {{"task", "add caching"}, {"files", "src/db/users.ts"}, {"mode", "odd"}},
       "task",
       {{"task", "add caching"},
        {"files_to_modify", "src/db/users.ts"},
        {"mode", "odd"},
        {"max_tokens", 16000}}},
      {"no task",
       Json::object(),
       "task",
       {{"task", ""},
        {"files_to_modify", Json::array()},
        {"mode", "smart"},
        {"max_tokens", 16000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string routed = ok(router_context(s, c.context));
    // Captured after routing, then compared with the set left after the direct call on the same
    // context.
    const std::set<std::string> routed_set = s.delivered();
    const ToolOutcome direct = c.tool == "debug"    ? tool_context_for_debug(s, c.arguments)
                               : c.tool == "review" ? tool_context_for_review(s, c.arguments)
                                                    : tool_context_for_task(s, c.arguments);
    EXPECT_EQ(routed, ok(direct));
    EXPECT_EQ(routed_set, s.delivered());
  }
}

// max_context_tokens in the configuration replaces the default budget of each route. A max_tokens
// given with the request overrides it.
TEST(ContextRouter, ConfiguredBudgetIsTheDefaultOfEveryRoute) {
  TempRepo dir;
  dir.write("repo/src/db/users.ts", kUsers);
  dir.write("repo/.tarn-wick.toml", "watch = false\nmax_context_tokens = 2000\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  struct Case {
    std::string_view name;
    Json arguments;
    std::string_view budget;
  };
  const Case cases[] = {
      {"task", {{"task", "add caching to loadUser"}}, "/2000 tokens"},
      {"error", {{"task", "TypeError: loadUser is not a function"}}, "/2000 tokens"},
      {"review", {{"task", "review"}, {"files", {"src/db/users.ts"}}}, "/2000 tokens"},
      {"given budget wins",
       {{"task", "add caching to loadUser"}, {"max_tokens", 5000}},
       "/5000 tokens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutcome text = router_context(ctx, c.arguments);
    ASSERT_TRUE(text) << text.error();
    // The header line carries the budget as "/N tokens".
    const std::string first_line = text->substr(0, text->find('\n'));
    EXPECT_NE(first_line.find(c.budget), std::string::npos) << first_line;
  }
}

// "traceback" frames the lines of a pasted trace, but in a task without one it names what the
// task is about: it is searched for.
TEST(ContextRouter, ATaskWithoutATraceKeepsItsTraceWords) {
  TempRepo dir;
  dir.write("repo/traceback.py",
            "def format_only(exc):\n    \"\"\"Format the exception part of a traceback.\"\"\"\n"
            "    return [str(exc)]\n");
  dir.write("repo/log/records.py",
            "def format_exception_part(exc):\n"
            "    \"\"\"Format the exception part of a record.\"\"\"\n    return str(exc)\n");
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  const ToolOutcome text =
      router_context(ctx, {{"task", "Format the exception part of a traceback"}});
  ASSERT_TRUE(text) << text.error();
  const size_t target = text->find("[T] ");
  ASSERT_NE(target, std::string::npos) << *text;
  // 16 is the length of "[T] traceback.py", so the first target file must be traceback.py and not
  // log/records.py.
  EXPECT_EQ(text->substr(target, 16), "[T] traceback.py") << *text;
}

// Each new request adds one ranking. Repeating a request gives the same text and adds none.
TEST_F(ContextTools, RepeatedRequestsReuseTheirRanking) {
  const ToolContext& s = *ctx_;
  const Json requests[] = {
      {{"task", kTrace}},
      {{"task", "add caching to loadUser"}},
      {{"task", "please review"}, {"files", {"src/db/users.ts"}}},
  };
  for (size_t i = 0; i < std::size(requests); ++i) {
    SCOPED_TRACE(requests[i].dump());
    const std::string first = ok(router_context(s, requests[i]));
    EXPECT_EQ(s.rankings().size(), i + 1);
    EXPECT_EQ(ok(router_context(s, requests[i])), first);
    EXPECT_EQ(s.rankings().size(), i + 1);
  }
}

// A repeated call reuses the one cached skeleton instead of building a second.
TEST_F(ContextTools, SkeletonsAreReusedWhileTheFileHoldsTheSameText) {
  const ToolContext& s = *ctx_;
  const Json task = {
      {"task", "add caching"}, {"files_to_modify", {"src/db/users.ts"}}, {"mode", "skeleton"}};
  const std::string first = ok(tool_context_for_task(s, task));
  EXPECT_EQ(testing_fixture::cached_skeletons(s), 1u);
  EXPECT_EQ(ok(tool_context_for_task(s, task)), first);
  EXPECT_EQ(testing_fixture::cached_skeletons(s), 1u);

  // Without a watcher nothing empties the cache: the text read tells the kept skeleton is stale,
  // for the context tools and the skeleton tool alike.
  dir_.write("repo/src/db/users.ts",
             std::string(kUsers) + "\nexport function dropUser(id: string): void {}\n");
  // After the edit the answer shows dropUser, yet the count stays at 1. The entry is replaced, not
  // added beside the old one.
  const std::string edited = ok(tool_context_for_task(s, task));
  EXPECT_NE(edited.find("dropUser"), std::string::npos) << edited;
  EXPECT_EQ(testing_fixture::cached_skeletons(s), 1u);
  dir_.write("repo/src/db/users.ts",
             std::string(kUsers) + "\nexport function purgeUsers(): void {}\n");
  // The skeleton tool reads the edited text too, and must show purgeUsers.
  const std::string skeleton = ok(tool_get_skeleton(s, {{"files", {"src/db/users.ts"}}}));
  EXPECT_NE(skeleton.find("purgeUsers"), std::string::npos) << skeleton;
}

// ReviewQueue holds the words of a review request. It must not rank, because the review ranks from
// the symbols of ts/pricing.ts.
TEST(ReviewContext, RankedFromTheSymbolsOfTheNamedFiles) {
  TempRepo dir;
  dir.write("repo/.tarn-wick.toml", "watch = false\n");
  dir.write("repo/ts/pricing.ts",
            "export function applyDiscount(price: number): number {\n  return price * 0.9;\n}\n");
  dir.write("repo/ts/checkout.ts",
            "import { applyDiscount } from './pricing';\n"
            "export function total(p: number): number {\n  return applyDiscount(p);\n}\n");
  // Words of the request itself, in code that has nothing to do with the file under review.
  dir.write("repo/java/ReviewQueue.java",
            "class ReviewQueue {\n  /** Review changes in the queue. */\n"
            "  void reviewChanges() { changes(); }\n  void changes() {}\n}\n");
  OpenedState own = testing_fixture::open_test_state(dir.path("repo"));
  const ToolContext ctx(*own.state);
  const ToolOutcome outcome = tool_context_for_review(ctx, {{"changed_files", {"ts/pricing.ts"}}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_NE(outcome->find("ts/pricing.ts"), std::string::npos) << *outcome;
  EXPECT_EQ(outcome->find("ReviewQueue"), std::string::npos) << *outcome;
}

// In these cases the error markers count only as whole words, and "at" before a new line counts in
// lower case only. "look at this:\n" needs a second new line to count. "public" alone is no
// pattern, but "PUBLIC api" is.
TEST(Classifiers, ErrorReviewAndPattern) {
  struct Case {
    std::string_view text;
    bool error;
    bool review;
    bool pattern;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", false, false, false},
           {"TYPEERROR: boom", true, false, false},
           {"look at this\nfile: x", true, false, false},
           {"look at this file: x", false, false, false},
           {"look AT this\nfile: x", false, false, false},
           {"look at this:\n", false, false, false},
           {"look at this:\n\n", true, false, false},
           // Markers are words: "exceptional" and "gentraceback" hold none.
           {"an exceptional case", false, false, false},
           {"how does gentraceback work?", false, false, false},
           {"Traceback (most recent call last):", true, false, false},
           {"ValueError: bad value", true, false, false},
           {"java.lang.NullPointerException", true, false, false},
           {"panic: assignment to entry in nil map\n\ngoroutine 1 [running]:\nmain.main()\n"
            "\t/tmp/app/main.go:15 +0x3c",
            true, false, false},
           {"goroutine 7 [running]:", true, false, false},
           {"thread 'main' panicked at src/ledger.rs:19:9:", true, false, false},
           {"what does a panic mean here", false, false, false},
           {"give a different output", false, true, false},
           {"CODE REVIEW please", false, true, false},
           {"functions that return async values", false, false, true},
           {"public", false, false, false},
           {"PUBLIC api", false, false, true},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(routers::looks_like_error(c.text), c.error);
    EXPECT_EQ(routers::looks_like_review(c.text), c.review);
    EXPECT_EQ(::tw::patterns::looks_like_pattern(c.text), c.pattern);
  }
}

// A capsule fills the delivered set first, so that the failing calls below can be shown to leave
// it unchanged.
TEST_F(ContextTools, FailuresLeaveTheDeliveredSet) {
  const ToolContext& s = *ctx_;
  ok(tool_get_context_capsule(s, {{"query", "render"}}));
  const std::set<std::string> before = s.delivered();
  ASSERT_FALSE(before.empty());
  const std::string outside = dir_.path("outside.ts").string();
  struct Case {
    ToolOutcome outcome;
    std::string error;
  };
  // A call without a required argument, as an agent makes it.
  const auto served = [this](std::string_view tool, Json arguments) {
    return testing_fixture::call_outcome(*server_, tool, std::move(arguments));
  };
  const std::vector<Case> cases = {
      {served("run_pipeline", {{"task", 5}}), "argument task must be a string"},
      {served("context_for_task", Json::object()), "missing required argument: task"},
      {served("context_for_debug", {{"task", "x"}}), "missing required argument: error"},
      {served("context_for_review", {{"changed_files", "src/db/users.ts"}}),
       "argument changed_files must be an array"},
      {served("get_context_capsule", nullptr), "missing required argument: query"},
      {served("continue_context", {{"symbols", {"x"}}}), "missing required argument: file"},
      {tool_continue_context(s, {{"file", "../outside.ts"}, {"symbols", {"secret"}}}),
       "Failed to read ../outside.ts: leads outside the repository"},
      {tool_continue_context(s, {{"file", outside}}),
       "Failed to read " + outside + ": leads outside the repository"},
      {tool_continue_context(s, {{"file", "src/none.ts"}}),
       "Failed to read src/none.ts: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    // The streamed value is printed only when the assertion fails, which is when the outcome holds
    // an answer.
    ASSERT_FALSE(c.outcome) << *c.outcome;
    EXPECT_EQ(c.outcome.error().message, c.error);
  }
  EXPECT_EQ(s.delivered(), before);
  // continue_context leaves the set alone; a task tool replaces the names with file paths.
  ok(tool_continue_context(s, {{"file", "src/view/render.ts"}}));
  EXPECT_EQ(s.delivered(), before);
  // Review replaces the earlier contents of the set with the paths of the files it loaded.
  ok(tool_context_for_review(s, {{"changed_files", {"src/view/render.ts"}}}));
  EXPECT_EQ(delivered(), std::vector<std::string>{"src/view/render.ts"});
}

// A failing tool's error says what kind of failure it was, and a failed read keeps the system
// error behind it; the answer shows the message alone.
TEST_F(ContextTools, FailuresCarryTheirKind) {
  // Each failure carries a kind. os_error stays 0 unless the failure was a failed read.
  const ToolContext& s = *ctx_;
  struct Case {
    ToolOutcome outcome;
    ErrorKind kind;
    int os_error = 0;
  };
  const std::vector<Case> cases = {
      {tool_continue_context(s, {{"file", "src/none.ts"}}), ErrorKind::Io, ENOENT},
      {tool_get_skeleton(s, {{"files", {"src/none.ts", "src/gone.ts"}}}), ErrorKind::Io, ENOENT},
      {tool_get_skeleton(s, {{"files", {"README.md"}}}), ErrorKind::UnsupportedLanguage},
      {tool_expand_context(s, {{"symbol", "noSuchSymbol"}}), ErrorKind::NodeNotFound},
      {tool_find_duplicates(s, {{"threshold", 2}}), ErrorKind::InvalidArgument},
      {router_remember(s, {{"action", "forget"}}), ErrorKind::InvalidArgument},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << *c.outcome;
    SCOPED_TRACE(c.outcome.error().message);
    EXPECT_EQ(c.outcome.error().kind, c.kind);
    EXPECT_EQ(c.outcome.error().os_error, c.os_error);
  }
  EXPECT_EQ(cases[1].outcome.error().message,
            "Failed to read src/none.ts: No such file or directory (os error 2)\n"
            "Failed to read src/gone.ts: No such file or directory (os error 2)");
}

// A fractional budget, a negative one and a string budget all give the same text as passing no
// budget. A budget of 0 is taken as given.
TEST_F(ContextTools, BudgetArguments) {
  const ToolContext& s = *ctx_;
  const std::string standard = ok(tool_context_for_task(s, {{"task", "loadUser"}}));
  for (const Json& budget : {Json(9000.5), Json(-1), Json("9000")}) {
    EXPECT_EQ(ok(tool_context_for_task(s, {{"task", "loadUser"}, {"max_tokens", budget}})),
              standard);
  }
  EXPECT_TRUE(ok(tool_context_for_task(s, {{"task", "loadUser"}, {"max_tokens", 0}}))
                  .starts_with("CTX 0/0 tokens, intent: explore\n\n"));
}

// A copy of src/app.test.ts is written beside repo/ rather than inside it, for the case of a
// source path that starts with "..".
TEST(TestFiles, BesideAndUnderTests) {
  TempRepo dir({{"repo/src/app.test.ts", ""},
                {"repo/tests/src/app.spec.ts", ""},
                {"repo/lib/core_test.go", ""},
                {"repo/Makefile.test.ts", ""},
                {"repo/.env.test.ts", ""},
                {"repo/test_main.py", ""},
                {"src/app.test.ts", ""}});
  // The search for test files is confined to this root.
  auto root = safe_file::Root::open(dir.path("repo"));
  ASSERT_TRUE(root);
  struct Case {
    std::string_view source;
    std::vector<std::string> tests;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"src/app.ts", {"src/app.test.ts", "tests/src/app.spec.ts"}},
           {"lib/core.go", {"lib/core_test.go"}},
           {"Makefile", {"Makefile.test.ts"}},
           {".env", {".env.test.ts"}},
           {"main.py", {"test_main.py"}},
           // The probe beside it would leave the root: only the one under tests/ stays inside.
           {"../src/app.ts", {"tests/../src/app.test.ts"}},
           {"src/none.rs", {}},
       }) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(context_tools::find_test_files(c.source, *root), c.tests);
  }
}

// Complexities {3, 16} add the splitting hint, but a lone 15 does not. A symbol is named by its
// part after the last "::", so "lib::Parser::parse" gives "parse". Intents with no hints and a
// simple list give an empty string.
TEST(Breadcrumbs, HintsByIntent) {
  const std::vector<std::string> one = {"lib::Parser::parse"};
  const std::vector<std::string> none;
  const std::vector<uint32_t> simple = {15};
  const std::vector<uint32_t> complex = {3, 16};
  using context_tools::generate_breadcrumbs;
  EXPECT_EQ(generate_breadcrumbs("debug", one, complex),
            "\n---\nNext steps:\n"
            "- navigate action=\"deps\" symbol=\"parse\" — trace callers\n"
            "- search query=\"error handling\" — find error patterns\n"
            "- High complexity detected — consider splitting\n");
  EXPECT_EQ(generate_breadcrumbs("explore", none, complex),
            "\n---\nNext steps:\n"
            "- navigate action=\"architecture\" — see full project structure\n"
            "- navigate action=\"onboard\" — get learning path\n"
            "- High complexity detected — consider splitting\n");
  EXPECT_EQ(generate_breadcrumbs("refactor", {{"plain"}}, simple),
            "\n---\nNext steps:\n"
            "- navigate action=\"smells\" — find code smells in this area\n"
            "- navigate action=\"impact\" symbol=\"plain\" — check blast radius\n");
  EXPECT_EQ(generate_breadcrumbs("modify", none, simple), "");
  EXPECT_EQ(generate_breadcrumbs("review", none, simple),
            "\n---\nNext steps:\n- navigate action=\"smells\" — check for code smells\n");
  EXPECT_EQ(generate_breadcrumbs("other", one, complex),
            "\n---\nNext steps:\n- High complexity detected — consider splitting\n");
}

// The new file is written after a first call. Polling then runs up to 250 times, about every 20
// ms, until a reindex makes the new symbol visible to the capsule.
TEST(ContextReindex, ToolsSeeSymbolsAddedSinceTheLastCall) {
  TempRepo dir;
  dir.write("repo/src/a.ts", "export function alpha() {}\n");
  // watch_debounce_ms is set to 100 ms.
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  ASSERT_TRUE(tool_get_context_capsule(ctx, {{"query", "alpha"}}));
  dir.write("repo/src/b.ts", "export function zebraCrossing() {}\n");
  bool seen = false;
  for (int i = 0; i < 250 && !seen; ++i) {
    server.check_and_reindex();
    const ToolOutcome capsule = tool_get_context_capsule(ctx, {{"query", "zebraCrossing"}});
    seen = capsule && capsule->find("b::zebraCrossing") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
}

// The same task, asked again after src/b.ts appears, must not be answered from the ranking kept
// for its first call.
TEST(ContextReindex, ARepeatedTaskSeesSymbolsAddedSinceItsFirstCall) {
  TempRepo dir;
  dir.write("repo/src/a.ts", "export function alpha() {}\n");
  dir.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  auto [ctx, server] = testing_fixture::serve_state(dir.path("repo"));
  const Json task = {{"task", "add logging to zebraCrossing"}};
  const ToolOutcome before = router_context(ctx, task);
  ASSERT_TRUE(before) << before.error();
  // Before the file exists, the answer must not name it at all.
  ASSERT_EQ(before->find("src/b.ts"), std::string::npos) << *before;
  dir.write("repo/src/b.ts", "export function zebraCrossing() {}\n");
  bool seen = false;
  for (int i = 0; i < 250 && !seen; ++i) {
    server.check_and_reindex();
    const ToolOutcome context = router_context(ctx, task);
    seen = context && context->find("[T] src/b.ts") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tw::mcp
