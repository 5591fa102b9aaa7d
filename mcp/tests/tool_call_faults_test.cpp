// Tool calls that go wrong before or inside their handler, made as an agent makes them: a required
// argument that is missing or of another type than the catalogue's schema says fails the call
// and changes nothing; a handler that throws fails its own call and the server answers the next.
#include "tw/core/log.h"

#include "server_test_access.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace tw::mcp {
namespace {

using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;

class ToolCallFaults : public testing_fixture::ServedApp {};

TEST_F(ToolCallFaults, MissingOrMistypedRequiredArgumentsFailNamingThem) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"search", Json::object(), "(error) missing required argument: query"},
      {"search", {{"query", 42}}, "(error) argument query must be a string"},
      {"search", {{"query", nullptr}}, "(error) argument query must be a string"},
      {"search", {{"kind", "function"}}, "(error) missing required argument: query"},
      {"search", Json("greet"), "(error) missing required argument: query"},
      {"search", nullptr, "(error) missing required argument: query"},
      {"context", Json::object(), "(error) missing required argument: task"},
      {"context", {{"task", {"fix greet"}}}, "(error) argument task must be a string"},
      {"navigate", {{"symbol", "greet"}}, "(error) missing required argument: action"},
      {"navigate", {{"action", 3}}, "(error) argument action must be a string"},
      {"remember", {{"content", "a note"}}, "(error) missing required argument: action"},
      {"remember", {{"action", "save"}}, "(error) missing required argument: content"},
      {"remember",
       {{"action", "save"}, {"content", 7}},
       "(error) argument content must be a string"},
      {"remember",
       {{"action", "save"}, {"symbols", {"app::hello"}}},
       "(error) missing required argument: content"},
      {"remember", {{"action", "search"}}, "(error) missing required argument: content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
  // Nothing was stored: no note, and no statistic of a call that failed.
  const auto notes =
      testing_fixture::session(*server_).get_session_observations(/*include_stale=*/true, 100);
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(notes->empty());
  const auto stats = testing_fixture::session(*server_).get_tool_stats(/*session_only=*/true);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_TRUE(stats->empty());
  // A call that has what its schema requires still runs, an action without a text included.
  EXPECT_EQ(text("remember", {{"action", "history"}}), "No tool call history found.");
  EXPECT_EQ(text("remember", {{"action", "save"}, {"content", "greet says hi"}}),
            "Observation saved (id: 1, type: insight, linked: 0 symbols)");
}

TEST_F(ToolCallFaults, OptionalArgumentsOutsideTheirSchemaFailNamingTheAcceptedValues) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"search",
       {{"query", "hello"}, {"kind", "bogus"}},
       "(error) argument kind must be one of: function, method, class, struct, interface, trait, "
       "type_alias, enum"},
      {"search", {{"query", "hello"}, {"kind", 3}}, "(error) argument kind must be a string"},
      {"search", {{"query", "hello"}, {"limit", "5"}}, "(error) argument limit must be a number"},
      {"find_duplicates", {{"threshold", "high"}}, "(error) argument threshold must be a number"},
      {"find_duplicates",
       {{"threshold", -3}},
       "(error) Invalid 'threshold': expected a number from 0 to 1"},
      {"context",
       {{"task", "change hello"}, {"mode", "bogus"}},
       "(error) argument mode must be one of: full, skeleton, smart, semantic"},
      {"context",
       {{"task", "change hello"}, {"max_tokens", "abc"}},
       "(error) argument max_tokens must be a number"},
      {"context",
       {{"task", "change hello"}, {"files", "src/app.py"}},
       "(error) argument files must be an array of strings"},
      {"status", {{"detail", "bogus"}}, "(error) argument detail must be one of: brief, full"},
      {"remember",
       {{"action", "save"}, {"content", "a note"}, {"symbols", "notarray"}},
       "(error) argument symbols must be an array of strings"},
      {"remember",
       {{"action", "save"}, {"content", "a note"}, {"symbols", {"app::hello", 7}}},
       "(error) argument symbols must be an array of strings"},
      {"navigate", {{"action", "deps"}}, "(error) missing required argument: symbol"},
      {"navigate", {{"action", "impact"}}, "(error) missing required argument: symbol"},
      {"navigate",
       {{"action", "impact"}, {"symbol", nullptr}},
       "(error) argument symbol must be a string"},
      {"navigate",
       {{"action", "trace"}, {"from", "hello"}},
       "(error) missing required argument: to"},
      {"navigate", {{"action", "deps"}, {"depth", "2"}}, "(error) argument depth must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
  // Nothing was saved by a refused call.
  const auto notes =
      testing_fixture::session(*server_).get_session_observations(/*include_stale=*/true, 100);
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(notes->empty());
  // A value in its set, and null for an optional argument, still run.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string_view, Json>>{
           {"search", {{"query", "hello"}, {"kind", "function"}}},
           {"search", {{"query", "hello"}, {"kind", nullptr}}},
           {"status", {{"detail", "full"}}},
           {"find_duplicates", {{"threshold", 0.5}}},
           {"navigate", {{"action", "architecture"}}},
           {"context", {{"task", "change hello"}, {"mode", "skeleton"}, {"max_tokens", 4000}}}}) {
    SCOPED_TRACE(std::string(tool) + " " + dump_json(arguments));
    EXPECT_FALSE(text(tool, arguments).starts_with("(error)"));
  }
}

// The semantic mode shows each target file as one line per symbol, never its bodies.
TEST_F(ToolCallFaults, SemanticContextLeavesOutTheBodies) {
  const Json task = {{"task", "change hello"}, {"files", {"src/app.py"}}};
  Json full = task;
  full["mode"] = "full";
  Json semantic = task;
  semantic["mode"] = "semantic";
  EXPECT_NE(text("context", full).find("return greet(name)"), std::string::npos);
  const std::string answer = text("context", semantic);
  EXPECT_NE(answer.find("src/app.py"), std::string::npos) << answer;
  EXPECT_NE(answer.find("hello"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("return greet(name)"), std::string::npos) << answer;
}

TEST_F(ToolCallFaults, AThrowingHandlerFailsItsCallAndTheServerGoesOn) {
  struct Case {
    std::function<void()> fault;
    std::string what;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {[] { throw std::runtime_error("broken invariant"); }, "broken invariant"},
      {[] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerTestAccess::set_tool_handler(*server_, "search", [&c](const Json&) -> ToolOutcome {
      c.fault();
      return std::string("unreachable");
    });
    log::ScopedCapture capture;
    const Json failed = call_tool(*server_, "search", {{"query", "greet"}});
    EXPECT_EQ(result_text(failed), "(error) Internal error in tool search: " + c.what);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " WARN tarn_wick_mcp::server: Tool search failed: " + c.what);
    // The next request is answered as if nothing had happened.
    const std::string next = text("remember", {{"action", "history"}});
    EXPECT_EQ(next, "No tool call history found.");
  }
  const auto stats = testing_fixture::session(*server_).get_tool_stats(/*session_only=*/true);
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ(stats->size(), 1u);
  EXPECT_EQ(stats->front().tool_name, "remember");
}

}  // namespace
}  // namespace tw::mcp
