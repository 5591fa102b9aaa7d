// The bounds of one tool call: list arguments deduplicated and capped, searched texts cut, long
// answers cut at a line break, observations past their bounds refused with nothing stored.
#include "tw/mcp/bounds.h"

#include "tw/core/text.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

namespace tw::mcp {
namespace {

using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;

// `count` texts "f0", "f1", ...
Json numbered(size_t count) {
  Json list = Json::array();
  for (size_t i = 0; i < count; ++i) list.push_back(fmt::format("f{}", i));
  return list;
}

TEST(Bounds, ListArgumentsAreDeduplicatedAndCapped) {
  struct Case {
    std::string_view tool;
    Json arguments;
    Json expected;
    std::string note;
  };
  Json queries = numbered(23);
  queries.insert(queries.begin() + 1, "f0");
  queries.push_back("f3");
  Json repeated_files = numbered(bounds::kMaxListEntries + 1);
  repeated_files.push_back("f7");
  const std::vector<Case> cases = {
      {"batch_search",
       {{"queries", queries}},
       {{"queries", numbered(bounds::kMaxBatchQueries)}},
       "_Note: 5 of 25 `queries` entries left out (2 repeated, 3 past the limit of 20 per "
       "call)._\n"},
      {"get_skeleton",
       {{"files", repeated_files}},
       {{"files", numbered(bounds::kMaxListEntries)}},
       "_Note: 2 of 102 `files` entries left out (1 repeated, 1 past the limit of 100 per "
       "call)._\n"},
      {"batch_file_summary",
       {{"files", numbered(bounds::kMaxListEntries)}},
       {{"files", numbered(bounds::kMaxListEntries)}},
       ""},
      {"context",
       {{"files", {"a.py", "a.py"}}},
       {{"files", {"a.py"}}},
       "_Note: 1 of 2 `files` entries left out (1 repeated)._\n"},
      {"context_for_task",
       {{"files_to_modify", numbered(bounds::kMaxListEntries + 1)}},
       {{"files_to_modify", numbered(bounds::kMaxListEntries)}},
       "_Note: 1 of 101 `files_to_modify` entries left out (1 past the limit of 100 per "
       "call)._\n"},
      {"context_for_review",
       {{"changed_files", {"b", "b", "b"}}},
       {{"changed_files", {"b"}}},
       "_Note: 2 of 3 `changed_files` entries left out (2 repeated)._\n"},
      {"continue_context",
       {{"symbols", {"x", 1, 1, "x"}}},
       {{"symbols", {"x"}}},
       "_Note: `symbols` entry 2 left out (not a string): 1._\n"
       "_Note: `symbols` entry 3 left out (not a string): 1._\n"
       "_Note: 1 of 2 `symbols` entries left out (1 repeated)._\n"},
      // Entries that cannot be used are named in every list a tool reads; in a list of paths,
      // also those holding a control character.
      {"get_skeleton",
       {{"files", {"a\tb", 7, "c"}}},
       {{"files", {"c"}}},
       "_Note: `files` entry 1 left out (holds a control character): \"a\\tb\"._\n"
       "_Note: `files` entry 2 left out (not a string): 7._\n"},
      {"batch_search",
       {{"queries", {"a\tb", nullptr}}},
       {{"queries", {"a\tb"}}},
       "_Note: `queries` entry 2 left out (not a string): null._\n"},
      {"remember",
       {{"symbols", {std::string(100, 'x'), {1, 2}}}, {"files", {1}}},
       {{"symbols", {std::string(100, 'x')}}, {"files", {1}}},
       "_Note: `symbols` entry 2 left out (not a string): [1,2]._\n"},
      // A list the tool does not read, and the linked symbols of a stored observation, which
      // are refused instead when there are too many.
      {"search", {{"files", {"a", "a"}}}, {{"files", {"a", "a"}}}, ""},
      {"remember",
       {{"symbols", numbered(bounds::kMaxLinkedSymbols + 1)}},
       {{"symbols", numbered(bounds::kMaxLinkedSymbols + 1)}},
       ""},
      {"get_skeleton", {{"files", "f0"}}, {{"files", "f0"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.arguments.dump().substr(0, 200)));
    Json arguments = c.arguments;
    EXPECT_EQ(bounds::bound_arguments(c.tool, arguments), c.note);
    EXPECT_EQ(arguments, c.expected);
  }
}

TEST(Bounds, SearchedTextsAreCutAtACharacterBoundary) {
  const size_t max = bounds::kMaxQueryBytes;
  struct Case {
    std::string_view key;
    std::string text;
    std::string expected;
    std::string note;
  };
  // "é" is two bytes: the bound falls inside one when an odd prefix comes first.
  std::string accents = "x";
  while (accents.size() <= max) accents += "é";
  const std::vector<Case> cases = {
      {"query", std::string(max, 'q'), std::string(max, 'q'), ""},
      {"query", std::string(max + 1, 'q'), std::string(max, 'q'),
       fmt::format("_Note: `query` cut to its first {} of {} bytes (limit {})._\n", max, max + 1,
                   max)},
      {"task", accents, accents.substr(0, max - 1),
       fmt::format("_Note: `task` cut to its first {} of {} bytes (limit {})._\n", max - 1,
                   accents.size(), max)},
      {"error", std::string(3 * max, 'e'), std::string(max, 'e'),
       fmt::format("_Note: `error` cut to its first {} of {} bytes (limit {})._\n", max, 3 * max,
                   max)},
      // Stored, not searched: an observation's content is refused when too long, never cut.
      {"content", std::string(3 * max, 'c'), std::string(3 * max, 'c'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {} bytes", c.key, c.text.size()));
    Json arguments = {{c.key, c.text}};
    EXPECT_EQ(bounds::bound_arguments("search", arguments), c.note);
    EXPECT_EQ(arguments.at(c.key).get<std::string>(), c.expected);
  }
  // The `remember` router searches for its content unless it saves it.
  for (const auto& [action, cut] : std::vector<std::pair<Json, bool>>{
           {"search", true}, {Json(), true}, {"history", true}, {"save", false}}) {
    SCOPED_TRACE(action.dump());
    Json arguments = {{"content", std::string(max + 1, 'c')}};
    if (!action.is_null()) arguments["action"] = action;
    EXPECT_EQ(bounds::bound_arguments("remember", arguments).empty(), !cut);
    EXPECT_EQ(arguments.at("content").get<std::string>().size(), cut ? max : max + 1);
  }
  Json not_an_object = Json::array({std::string(2 * max, 'q')});
  EXPECT_EQ(bounds::bound_arguments("search", not_an_object), "");
}

TEST(Bounds, LongAnswerIsCutAtALineBreakWithAClosingLine) {
  EXPECT_EQ(bounds::bound_answer("one\ntwo\nthree\n", 14), "one\ntwo\nthree\n");
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += fmt::format("line {:02}\n", i);
  EXPECT_EQ(bounds::bound_answer(lines, 160),
            "line 00\nline 01\nline 02\nline 03\nline 04\nline 05\nline 06\nline 07\n"
            "... 256 more bytes left out. Narrow the request: a smaller `limit`, a `symbol` or a "
            "`file`.\n");

  struct Case {
    std::string text;
    size_t max;
  };
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "é";
  const std::vector<Case> cases = {
      {lines, 200},
      {lines + std::string(5000, 'x') + "\nend\n", 1000},  // a line too long to keep whole
      {std::string(600, 'y') + "\n" + std::string(5000, 'x'), 1000},
      {std::string(1'000'000, 'a') + "\n", 500'000},
      {accents, 1001},  // no line break: cut at a character boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes to {}", c.text.size(), c.max));
    const std::string cut = bounds::bound_answer(c.text, c.max);
    EXPECT_LE(cut.size(), c.max);
    // At least half the room is used.
    EXPECT_GE(cut.size(), c.max / 2);
    EXPECT_TRUE(text::is_valid_utf8(cut));
    const size_t closing = cut.rfind("\n... ");
    ASSERT_NE(closing, std::string::npos) << cut;
    // Cut at a line break, or inside a line too long to keep whole.
    const size_t kept = c.text[closing] == '\n' ? closing + 1 : closing;
    EXPECT_EQ(c.text.substr(0, closing), cut.substr(0, closing));
    EXPECT_NE(cut.find(fmt::format("... {} more bytes left out.", c.text.size() - kept)),
              std::string::npos)
        << cut.substr(closing);
  }
}

class BoundedTools : public testing_fixture::ServedApp {};

TEST_F(BoundedTools, ObservationPastItsBoundsIsRefusedAndNothingStored) {
  const size_t max = bounds::kMaxObservationBytes;
  struct Case {
    std::string_view tool;
    Json arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"save_observation",
       {{"content", std::string(max + 1, 'c')}},
       fmt::format("(error) Observation content too long: {} bytes (at most {}). Nothing was "
                   "saved.",
                   max + 1, max)},
      {"save_observation",
       {{"content", "ok"}, {"linked_symbols", numbered(bounds::kMaxLinkedSymbols + 1)}},
       "(error) Too many linked symbols: 101 (at most 100). Nothing was saved."},
      {"remember",
       {{"action", "save"}, {"content", std::string(max + 1, 'c')}},
       fmt::format("(error) Observation content too long: {} bytes (at most {}). Nothing was "
                   "saved.",
                   max + 1, max)},
      {"remember",
       {{"action", "save"},
        {"content", "ok"},
        {"symbols", numbered(bounds::kMaxLinkedSymbols + 1)}},
       "(error) Too many linked symbols: 101 (at most 100). Nothing was saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(text(c.tool, c.arguments), c.expected);
  }
  EXPECT_EQ(text("get_session_context", Json::object()), "No observations in current session.");

  // At the bounds, both are stored.
  EXPECT_TRUE(text("save_observation", {{"content", std::string(max, 'c')},
                                        {"linked_symbols", numbered(bounds::kMaxLinkedSymbols)}})
                  .starts_with("Observation saved (id: 1, type: insight, linked: 100 symbols)"));
}

TEST_F(BoundedTools, AnswerSaysWhatTheBoundsLeftOut) {
  Json queries = Json::array();
  for (int i = 0; i < 50; ++i) queries.push_back(i % 2 == 0 ? "hello" : fmt::format("q{}", i));
  const std::string answer = text("batch_search", {{"queries", queries}});
  EXPECT_TRUE(answer.starts_with("## Batch Search (20 queries)\n\n### Query: 'hello'")) << answer;
  size_t sections = 0;
  for (size_t at = answer.find("### Query:"); at != std::string::npos;
       at = answer.find("### Query:", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, bounds::kMaxBatchQueries);
  // A note starts its own line.
  EXPECT_EQ(text("search_memory", {{"query", std::string(bounds::kMaxQueryBytes + 1, 'q')}}),
            "No matching observations found.\n_Note: `query` cut to its first 16384 of 16385 "
            "bytes (limit 16384)._\n");
  EXPECT_TRUE(answer.ends_with(
      "\n_Note: 30 of 50 `queries` entries left out (24 repeated, 6 past the limit of 20 per "
      "call)._\n"))
      << answer;
}

}  // namespace
}  // namespace tw::mcp
