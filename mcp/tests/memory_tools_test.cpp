// The memory tools and the remember router on a server in-process: golden text of each, and
// tables for the argument rules (kinds that do not count take their defaults), the stale marks
// and the auto-captured history.
#include "tw/store/test_access.h"

#include "golden.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::mcp {
namespace {

using golden::expect_golden;
using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;
using testing_fixture::Transcript;

// A one-function Python repository with watching turned off, served in-process. ctx_ reaches the
// live session and its database, so rows can be inserted behind the tools' backs.
class MemoryTools : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/app.py", "def hello(name):\n    return greet(name)\n");
    repo_.write(".tarn-wick.toml", "watch = false\n");
    testing_fixture::serve_into(repo_.root(), ctx_, server_);
  }

  // Calls a tool on the in-process server and returns only its result text. Omitted arguments
  // become an empty object.
  std::string text(std::string_view name, Json arguments = Json::object()) {
    return result_text(call_tool(*server_, name, std::move(arguments)));
  }

  // Observations of another kind than this system writes: auto-captured or stale rows, of this
  // session or of an earlier one.
  void insert(std::string_view content, bool auto_captured, bool stale, bool this_session = true,
              std::string_view created_at = "2026-01-02 03:04:05") {
    // The row goes to the live session or to a fixed other session id. INSERT OR IGNORE lets
    // repeated inserts for one session share its sessions row. Every row has type 'tool_call' and
    // is linked to app::hello. The two flags are stored as integers 0 or 1.
    const std::string session = this_session ? testing_fixture::session(*ctx_).session_id()
                                             : std::string("earlier-session");
    ASSERT_TRUE(DatabaseTestAccess::execute(testing_fixture::session(*ctx_).db(),
                                            "INSERT OR IGNORE INTO sessions (id) VALUES (?1)",
                                            {session}));
    ASSERT_TRUE(DatabaseTestAccess::execute(
        testing_fixture::session(*ctx_).db(),
        "INSERT INTO observations (session_id, type, content, linked_symbols, is_stale, "
        "auto_captured, created_at) VALUES (?1, 'tool_call', ?2, '[\"app::hello\"]', ?3, ?4, ?5)",
        {session, std::string(content), int64_t{stale}, int64_t{auto_captured},
         std::string(created_at)}));
  }

  TempRepo repo_;
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

// The calls' order is part of the golden text: later calls see earlier saves and their ids. The
// three inserts come after the first query_history, so the file shows history both without and
// with auto-captured rows. Any change here changes memory_tools.txt.
TEST_F(MemoryTools, GoldenText) {
  Transcript transcript(*server_);
  transcript.call("get_session_context");
  transcript.call("save_observation", {{"content", "TypeError: x is undefined in hello"},
                                       {"linked_symbols", {"app::hello", 7, "app::greet"}}});
  transcript.call("save_observation",
                  {{"content", "The parser keeps AND as a word"}, {"type", "gotcha"}});
  transcript.call("search_memory", {{"query", "TypeError: x is undefined"}});
  transcript.call("search_memory", {{"query", "parsers AND"}});
  transcript.call("search_memory", {{"query", "nothing like it"}});
  transcript.call("get_session_context");
  transcript.call("query_history");
  insert("search_symbols greet", /*auto_captured=*/true, /*stale=*/false);
  insert("old stale note", /*auto_captured=*/false, /*stale=*/true);
  insert("get_skeleton src/app.py", /*auto_captured=*/true, /*stale=*/false, false);
  transcript.call("query_history");
  transcript.call("query_history", {{"session_only", false}});
  transcript.call("get_session_context", {{"include_stale", true}});
  transcript.call("search_memory", {{"include_stale", true}, {"query", "stale"}});
  transcript.call("remember", {{"action", "save"},
                               {"content", "Greeting goes through greet"},
                               {"symbols", {"app::greet"}},
                               {"type", "ignored"}});
  transcript.call("remember", {{"action", "search"}, {"content", "greeting"}});
  transcript.call("remember", {{"action", "history"}});
  // The last three calls put error texts into the golden file: an action in the wrong letter case,
  // a save without content and a query that is a number.
  transcript.call("remember", {{"action", "Save"}, {"content", "x"}});
  transcript.call("save_observation", Json::object());
  transcript.call("search_memory", {{"query", 5}});
  expect_golden("tools/memory_tools.txt", transcript.text());
}

// A wrongly typed argument is refused with an error naming it. The exception is a non-string entry
// inside linked_symbols, which is dropped with a note. Arguments that are not an object count as a
// missing content.
TEST_F(MemoryTools, ArgumentsOfOtherKindsTakeTheirDefaults) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  // First row: {"x", 1, "y"} keeps two symbols, and the note names entry 2, the number 1, as left
  // out.
  const std::vector<Case> cases = {
      {"save_observation",
       {{"content", "a"}, {"linked_symbols", {"x", 1, "y"}}},
       "Observation saved (id: 1, type: insight, linked: 2 symbols)\n"
       "_Note: `linked_symbols` entry 2 left out (not a string): 1._\n"},
      {"save_observation",
       {{"content", "b"}, {"linked_symbols", "x"}},
       "(error) argument linked_symbols must be an array of strings"},
      {"save_observation",
       {{"content", "b"}, {"type", 3}},
       "(error) argument type must be a string"},
      {"save_observation", {{"content", 1}}, "(error) argument content must be a string"},
      {"save_observation", Json("not an object"), "(error) missing required argument: content"},
      {"search_memory", {{"query", Json()}}, "(error) argument query must be a string"},
      {"search_memory", {{"query", "!!! ..."}}, "No matching observations found."},
      {"get_session_context", {{"max_results", 0}}, "No observations in current session."},
      // Only saved observations, none auto-captured: no history either way.
      {"query_history", Json::object(), "No tool call history found."},
      {"query_history", {{"session_only", false}}, "No tool call history found."},
      {"remember", {{"action", 1}, {"content", "zzz"}}, "(error) argument action must be a string"},
      {"remember",
       {{"action", "Save"}},
       "(error) Unknown remember action: Save. Use: save, search, history"},
      {"remember",
       {{"action", ""}},
       "(error) Unknown remember action: . Use: save, search, history"},
  };
  // The trace prints the dumped arguments, so a failing row can be told apart from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
}

// A stale row stays hidden when include_stale is absent (null) or false. The string "true" and the
// number 1 are refused, not converted. With true the row is shown and marked, in bold by
// search_memory and in plain text by get_session_context.
TEST_F(MemoryTools, StaleRowsOnlyOnRequestAndMarked) {
  insert("stale finding", /*auto_captured=*/false, /*stale=*/true);
  for (const Json& flag : {Json(), Json(false)}) {
    SCOPED_TRACE(dump_json(flag));
    EXPECT_EQ(text("search_memory", {{"include_stale", flag}, {"query", "finding"}}),
              "No matching observations found.");
    EXPECT_EQ(text("get_session_context", {{"include_stale", flag}}),
              "No observations in current session.");
  }
  for (const Json& flag : {Json("true"), Json(1)}) {
    SCOPED_TRACE(dump_json(flag));
    EXPECT_EQ(text("get_session_context", {{"include_stale", flag}}),
              "(error) argument include_stale must be a boolean");
  }
  EXPECT_NE(text("search_memory", {{"include_stale", true}, {"query", "finding"}})
                .find("- **[tool_call]** **[STALE]** stale finding\n"),
            std::string::npos);
  EXPECT_NE(text("get_session_context", {{"include_stale", true}})
                .find("- **[tool_call]** [STALE] stale finding\n"),
            std::string::npos);
}

// Twelve auto-captured rows in this session, the first one stale, plus one row in another session.
// Default history shows all 12, stale one included. Widening the scope shows 13, even with limit
// 1000. The remember router defaults to 10 entries, and a negative limit is refused.
TEST_F(MemoryTools, HistoryLimitsAndScope) {
  for (int i = 0; i < 12; ++i) {
    insert(fmt::format("call {}", i), /*auto_captured=*/true, /*stale=*/i == 0);
  }
  insert("elsewhere", /*auto_captured=*/true, /*stale=*/false, /*this_session=*/false,
         "2030-01-01 00:00:00");
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string_view heading;
  };
  const std::vector<Case> cases = {
      {"query_history", Json::object(), "## Query History (12 entries)"},  // stale ones too
      {"query_history", {{"limit", 3}}, "## Query History (3 entries)"},
      {"query_history",
       {{"session_only", "false"}},
       "(error) argument session_only must be a boolean"},
      {"query_history", {{"session_only", false}}, "## Query History (13 entries)"},
      {"query_history",
       {{"limit", 1000}, {"session_only", false}},
       "## Query History (13 entries)"},
      {"remember", {{"action", "history"}}, "## Query History (10 entries)"},
      {"remember", {{"action", "history"}, {"limit", 3}}, "## Query History (3 entries)"},
      {"remember",
       {{"action", "history"}, {"limit", -3}},
       "(error) argument limit must be a whole number from 0 to 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    const std::string answer = text(c.tool, c.arguments);
    EXPECT_TRUE(answer.starts_with(c.heading)) << answer;
    // "elsewhere" must appear exactly when the heading counts 13 entries, that is only when the
    // other session is in scope. The headings counting 3, 10 and 12 do not contain "13", and
    // neither do the error texts.
    EXPECT_EQ(answer.find("elsewhere") != std::string::npos,
              c.heading.find("13") != std::string::npos);
  }
}

// The saved observation gets id 1. The inserted row is in an earlier session and says "parsed", so
// the query "parse" finds both rows by stem across sessions. Limit 0 gives no results at all.
TEST_F(MemoryTools, RecallFindsStemsAndEarlierSessions) {
  ASSERT_EQ(text("remember", {{"action", "save"}, {"content", "Parsing breaks on tabs"}}),
            "Observation saved (id: 1, type: insight, linked: 0 symbols)");
  insert("Lines parsed by earlier runs", /*auto_captured=*/false, /*stale=*/false, false);
  const std::string found =
      text("remember", {{"action", "search"}, {"content", "parse"}, {"limit", 1000}});
  EXPECT_TRUE(found.starts_with("## Memory Search (2 results)")) << found;
  EXPECT_EQ(text("remember", {{"action", "search"}, {"content", "parse"}, {"limit", 0}}),
            "No matching observations found.");
  // The session listing shows only this run's.
  EXPECT_TRUE(text("get_session_context").starts_with("## Session Context (1 observations)"));
}

}  // namespace
}  // namespace tw::mcp
