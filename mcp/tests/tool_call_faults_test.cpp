// Tool calls that go wrong before or inside their handler, made as an agent makes them: a required
// argument that is missing or of another type than the catalogue's schema says fails the call
// and changes nothing; a handler that throws fails its own call and the server answers the next.
#include "tw/core/log.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::mcp {
namespace {

using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;

// The fixture contributes the served repository `repo_` and the tool context `ctx_` used below.
// This class adds nothing of its own and serves only to name the group of tests.
class ToolCallFaults : public testing_fixture::ServedApp {};

// Each case pairs a call with the exact text it must answer. Arguments given as a bare string or
// as null, rather than an object, are reported the same way as an empty object: the required key
// is simply missing.
TEST_F(ToolCallFaults, MissingOrMistypedRequiredArgumentsFailNamingThem) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  // `remember` needs `content` for `save` and `search` but not for `history`, so what is required
  // depends on the action named. That is why those cases name `content` while `action` is present.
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
      // The tools the catalogue does not advertise are checked in the same words.
      {"context_for_task", {{"task", 5}}, "(error) argument task must be a string"},
      {"context_for_task", Json::object(), "(error) missing required argument: task"},
      {"context_for_debug", {{"error", {{"a", 1}}}}, "(error) argument error must be a string"},
      {"trace_error", Json::object(), "(error) missing required argument: error"},
      {"context_for_review",
       {{"changed_files", "src/app.py"}},
       "(error) argument changed_files must be an array"},
      {"trace_execution_path", {{"from", "hello"}}, "(error) missing required argument: to"},
  };
  // SCOPED_TRACE tags any failing expectation with the tool and its dumped arguments, so one bad
  // case among many can be found.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    // The whole answer is compared, so any change to the error wording must be mirrored in these
    // strings.
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
  // Nothing was stored: no note, and no statistic of a call that failed.
  const auto notes =
      testing_fixture::session(*ctx_).get_session_observations(/*include_stale=*/true, 100);
  // Stale notes are included and up to 100 are fetched, so no note that a failed `remember` might
  // have left can be filtered out. The ASSERT stops before an error result is dereferenced.
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(notes->empty());
  // An empty table of session statistics shows that no refused call was counted as a tool call.
  const auto stats = testing_fixture::session(*ctx_).get_tool_stats(/*session_only=*/true);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_TRUE(stats->empty());
  // A call that has what its schema requires still runs, an action without a text included.
  EXPECT_EQ(text("remember", {{"action", "history"}}), "No tool call history found.");
  // Id 1 shows that no refused `save` took an observation id before this one.
  EXPECT_EQ(text("remember", {{"action", "save"}, {"content", "greet says hi"}}),
            "Observation saved (id: 1, type: insight, linked: 0 symbols)");
}

// Optional arguments are checked once present: a wrong type, a value outside an enumerated set, or
// an out-of-range number each fail with a message naming what is accepted.
TEST_F(ToolCallFaults, OptionalArgumentsOutsideTheirSchemaFailNamingTheAcceptedValues) {
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  // A `threshold` of -3 has the right type, so it passes the type check and is refused by a range
  // check whose wording differs from the type errors. `navigate` with `deps`, `impact` or `trace`
  // makes `symbol` or `to` required.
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
      {"navigate", {{"action", "deps"}}, "(error) missing required argument: symbol"},
      {"navigate", {{"action", "impact"}}, "(error) missing required argument: symbol"},
      {"navigate",
       {{"action", "impact"}, {"symbol", nullptr}},
       "(error) argument symbol must be a string"},
      {"navigate",
       {{"action", "trace"}, {"from", "hello"}},
       "(error) missing required argument: to"},
      {"navigate", {{"action", "deps"}, {"depth", "2"}}, "(error) argument depth must be a number"},
      // The tools the catalogue does not advertise: a wrong type is named, not passed over.
      {"batch_search",
       {{"queries", {"hello"}}, {"limit", "5"}},
       "(error) argument limit must be a number"},
      {"continue_context",
       {{"file", "src/app.py"}, {"symbols", "hello"}},
       "(error) argument symbols must be an array of strings"},
      {"find_dead_code",
       {{"exclude_tests", "no"}},
       "(error) argument exclude_tests must be a boolean"},
      {"smart_read",
       {{"file", "src/app.py"}, {"query", 5}},
       "(error) argument query must be a string"},
      {"context_for_task",
       {{"task", "change hello"}, {"files_to_modify", "src/app.py"}},
       "(error) argument files_to_modify must be an array of strings"},
  };
  // Each refused call is matched in full, exactly as in the test above.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
  // Nothing was saved by a refused call.
  const auto notes =
      testing_fixture::session(*ctx_).get_session_observations(/*include_stale=*/true, 100);
  // A refused `remember` with a bad `symbols` list must not have saved its content.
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
    // Only the absence of an error prefix is checked here, since the content of a successful
    // answer depends on the repository.
    SCOPED_TRACE(std::string(tool) + " " + dump_json(arguments));
    EXPECT_FALSE(text(tool, arguments).starts_with("(error)"));
  }
}

// The semantic mode shows each target file as one line per symbol, never its bodies.
// A number outside the documented range of its argument is refused naming the range, whatever its
// size; the bounds themselves are taken.
TEST_F(ToolCallFaults, NumbersOutsideTheirRangeAreRefusedNamingIt) {
  // Each refused case carries exactly one ranged argument, and the expected message is built from
  // that argument's name.
  struct Case {
    std::string_view tool;
    Json arguments;
  };
  // Parsing "1e30" yields a floating-point JSON number beyond any 64-bit integer. 1 << 63 and
  // UINT64_MAX exceed the signed range. -1, 101, 1001 and 2.5 fall just outside a bound or are not
  // whole.
  const Json huge = Json::parse("1e30");
  const std::vector<Case> refused = {
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", uint64_t{1} << 63}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", huge}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", -1}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 101}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 2.5}}},
      {"get_impact_graph", {{"symbol", "hello"}, {"depth", uint64_t{1} << 63}}},
      {"context", {{"task", "change hello"}, {"max_tokens", uint64_t{1} << 63}}},
      {"context", {{"task", "change hello"}, {"max_tokens", huge}}},
      {"context_for_task", {{"task", "change hello"}, {"max_tokens", -5}}},
      {"search", {{"query", "hello"}, {"limit", huge}}},
      {"search", {{"query", "hello"}, {"limit", 1001}}},
      {"trace_execution_path", {{"from", "hello"}, {"to", "greet"}, {"max_depth", -1}}},
      {"query_history", {{"limit", UINT64_MAX}}},
  };
  // Maps each ranged argument name to the range text its refusal must name. `depth` and
  // `max_depth` are distinct keys because `contains` matches keys exactly.
  const std::map<std::string, std::string> ranges = {{"depth", "0 to 100"},
                                                     {"max_depth", "0 to 100"},
                                                     {"max_tokens", "0 to 1000000"},
                                                     {"limit", "0 to 1000"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    std::string key;
    // Only one key of the map appears in any case, so the order of the scan cannot change which
    // key is picked.
    for (const auto& [name, range] : ranges) {
      if (c.arguments.contains(name)) key = name;
    }
    // For example, depth 101 must give "(error) argument depth must be a whole number from 0 to
    // 100".
    EXPECT_EQ(text(c.tool, c.arguments),
              "(error) argument " + key + " must be a whole number from " + ranges.at(key));
  }
  // Both bounds are accepted, and 3.0 is taken because a float with a whole value counts as a
  // whole number.
  const std::vector<Case> taken = {
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 100}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 0}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 3.0}}},
      {"search", {{"query", "hello"}, {"limit", 1000}}},
      {"context", {{"task", "change hello"}, {"max_tokens", 1000000}}},
  };
  for (const Case& c : taken) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    EXPECT_FALSE(text(c.tool, c.arguments).starts_with("(error)"));
  }
  // The depth of 100 reaches the handler unchanged: its answer reports "Depth: 100,".
  EXPECT_NE(text("navigate", {{"action", "deps"}, {"symbol", "hello"}, {"depth", 100}})
                .find("Depth: 100,"),
            std::string::npos);
}

// Every list argument answers its good entries and names each bad one with its reason, in a note
// line that closes the answer.
TEST_F(ToolCallFaults, ListArgumentsAnswerTheirGoodEntriesAndNameTheBadOnes) {
  // `note` must be the exact end of the answer. `answer_holds` must appear somewhere in it, and an
  // empty `answer_holds` matches any answer, so only the note is checked for `continue_context`.
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string answer_holds;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"get_skeleton",
       {{"files", {"src/app.py", 7}}},
       "## `src/app.py`",
       "_Note: `files` entry 2 left out (not a string): 7._\n"},
      {"get_skeleton",
       {{"files", {"src/a\x01pp.py", "src/app.py"}}},
       "## `src/app.py`",
       "_Note: `files` entry 1 left out (holds a control character): \"src/a\\u0001pp.py\"._\n"},
      {"batch_file_summary",
       {{"files", {nullptr, "src/app.py"}}},
       "src/app.py",
       "_Note: `files` entry 1 left out (not a string): null._\n"},
      {"batch_search",
       {{"queries", {"hello", 5, "greet"}}},
       "## Batch Search (2 queries)",
       "_Note: `queries` entry 2 left out (not a string): 5._\n"},
      {"context",
       {{"task", "change hello"}, {"files", {"src/app.py", {{"a", 1}}}}},
       "app.py",
       "_Note: `files` entry 2 left out (not a string): {\"a\":1}._\n"},
      {"context_for_task",
       {{"task", "change hello"}, {"files_to_modify", {"src/app.py", 1.5}}},
       "app.py",
       "_Note: `files_to_modify` entry 2 left out (not a string): 1.5._\n"},
      {"context_for_review",
       {{"changed_files", {true, "src/app.py"}}},
       "app.py",
       "_Note: `changed_files` entry 1 left out (not a string): true._\n"},
      {"continue_context",
       {{"file", "src/app.py"}, {"symbols", {"app::hello", 5}}},
       "",
       "_Note: `symbols` entry 2 left out (not a string): 5._\n"},
      {"remember",
       {{"action", "save"}, {"content", "a note"}, {"symbols", {"a", "b", 5}}},
       "Observation saved (id: 1, type: insight, linked: 2 symbols)",
       "_Note: `symbols` entry 3 left out (not a string): 5._\n"},
  };
  // Bad entries do not fail the call: the good entries are answered, and the note is appended
  // after them.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + dump_json(c.arguments));
    const std::string answer = text(c.tool, c.arguments);
    EXPECT_FALSE(answer.starts_with("(error)")) << answer;
    EXPECT_NE(answer.find(c.answer_holds), std::string::npos) << answer;
    // Checking `ends_with` enforces that the note closes the answer rather than appearing
    // somewhere inside it.
    EXPECT_TRUE(answer.ends_with(c.note)) << answer;
  }
  // Only bad entries: the note still says why nothing was answered.
  const std::string none = text("context_for_review", {{"changed_files", {7}}});
  // The note must still end the answer, naming entry 1 and its reason.
  EXPECT_TRUE(none.ends_with("_Note: `changed_files` entry 1 left out (not a string): 7._\n"))
      << none;
}

// The `full` call acts as a control: it proves that "return greet(name)" is in src/app.py, so its
// absence under `semantic` means the body was left out. The file and the symbol name must still
// appear.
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

// In place of the search tool: throws what its query names, as a fault inside a handler would (an
// allocation failure, a broken invariant of a library, an exception of no standard type).
ToolOutcome throwing_search(const ToolContext&, const Json& arguments) {
  // `at` assumes a `query` key, which every call in the test below supplies. A query matching
  // neither of the two names, such as "int", throws the plain integer 42.
  const std::string query = arguments.at("query").get<std::string>();
  if (query == "bad_alloc") throw std::bad_alloc();
  if (query == "runtime_error") throw std::runtime_error("broken invariant");
  throw 42;
}

// Each kind of exception must become an error result naming its message, log exactly one warning,
// and leave the server answering the next request normally.
TEST_F(ToolCallFaults, AThrowingHandlerFailsItsCallAndTheServerGoesOn) {
  struct Case {
    std::string_view query;
    std::string what;
  };
  const Case cases[] = {
      {"bad_alloc", "std::bad_alloc"},
      {"runtime_error", "broken invariant"},
      {"int", "unknown exception"},
  };
  // The catalogue is copied so that only this server's `search` is replaced. The shared rows
  // returned by tool_rows() stay unchanged for other tests.
  std::vector<ToolRow> tools(tool_rows().begin(), tool_rows().end());
  for (ToolRow& row : tools) {
    if (row.name == "search") row.handler = &throwing_search;
  }
  // A separate server and state are served over the fixture's repository, so the fixture's own
  // server is untouched.
  testing_fixture::ServedState served = testing_fixture::serve_state(repo_.root(), tools);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture is scoped to one iteration, so `lines` holds only the log output of this one
    // failing call.
    log::ScopedCapture capture;
    const Json failed = call_tool(served.server, "search", {{"query", c.query}});
    // A standard exception contributes its what() text, and an exception of any other type appears
    // as "unknown exception".
    EXPECT_EQ(result_text(failed), "(error) Internal error in tool search: " + c.what);
    const std::vector<std::string> lines = capture.lines();
    // Exactly one line is expected: a warning from the server naming the tool and the failure.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " WARN tarn_wick_mcp::server: Tool search failed: " + c.what);
    // The next request is answered as if nothing had happened.
    const std::string next =
        result_text(call_tool(served.server, "remember", {{"action", "history"}}));
    // If a throw left the server unusable, this call would fail, so the loop proves recovery after
    // each of the three kinds of exception.
    EXPECT_EQ(next, "No tool call history found.");
  }
  // Only `remember` shows up in the statistics: the three calls to `search` that threw were not
  // recorded as tool calls.
  const auto stats = testing_fixture::session(served.ctx).get_tool_stats(/*session_only=*/true);
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ(stats->size(), 1u);
  EXPECT_EQ(stats->front().tool_name, "remember");
}

}  // namespace
}  // namespace tw::mcp
