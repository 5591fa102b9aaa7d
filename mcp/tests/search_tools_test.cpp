// The search tools and the search router on a small repository: the text of each tool (golden),
// the argument rules, the delivered mark, the cell escape of every table and the router's choice
// of tool.
#include "tw/core/table_cell.h"
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/nodes.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tw::mcp {
namespace {

using testing::TempRepo;

// pick wraps its work in try/catch. choose and loadShape both call pick, loadShape is async, and
// choose's parameters span several lines. These shapes feed the handler, similarity and pattern
// cases.
constexpr std::string_view kShapes =
    "export function pick(value: string | number): string | null {\n"
    "  try {\n"
    "    return String(value);\n"
    "  } catch (err) {\n"
    "    throw new Error('bad');\n"
    "  }\n"
    "}\n"
    "\n"
    "export function choose(\n"
    "  first: string | number,\n"
    "  second: string,\n"
    "): string | null {\n"
    "  return pick(first) ?? second;\n"
    "}\n"
    "\n"
    "export async function loadShape(name: string): Promise<string> {\n"
    "  const shape = pick(name); // retry once\n"
    "  return shape ?? 'none';\n"
    "}\n";

// total and total_copy have identical bodies, forming the one duplicate group the threshold cases
// count. parse_settings calls parse_config, which catches OSError. Together the two files hold
// seven symbols.
constexpr std::string_view kApp =
    "def parse_config(path):\n"
    "    try:\n"
    "        return open(path).read()\n"
    "    except OSError:\n"
    "        raise ValueError('unreadable')\n"
    "\n"
    "\n"
    "def parse_settings(path):\n"
    "    return parse_config(path)\n"
    "\n"
    "\n"
    "def total(items):\n"
    "    count = 0\n"
    "    for item in items:\n"
    "        count += item\n"
    "    return count\n"
    "\n"
    "\n"
    "def total_copy(items):\n"
    "    count = 0\n"
    "    for item in items:\n"
    "        count += item\n"
    "    return count\n";

class SearchTools : public ::testing::Test {
 protected:
  // serve_into fills ctx_ and server_ for this repository. Members are built in declaration order,
  // so repo_ exists first, and it is destroyed after ctx_ and server_.
  void SetUp() override { testing_fixture::serve_into(repo_.root(), ctx_, server_); }

  // A failure becomes "ERROR: " plus the message, so golden text and prefix checks can compare
  // successes and failures the same way.
  std::string call(ToolOutcome (*tool)(const ToolContext&, const Json&), const Json& arguments) {
    const ToolOutcome outcome = tool(*ctx_, arguments);
    return outcome ? *outcome : "ERROR: " + outcome.error().message;
  }

  TempRepo repo_{{{"web/shapes.ts", kShapes},
                  {"app/config.py", kApp},
                  {".tarn-wick.toml", "watch = false\n"}}};
  std::optional<McpServer> server_;
  std::optional<ToolContext> ctx_;
};

// Each answer is headed by its label and dumped arguments, and all answers are joined and compared
// to the search_tools.out golden file. Editing any call or its order means updating that file.
TEST_F(SearchTools, GoldenTextOfEachTool) {
  struct Call {
    std::string_view label;
    ToolOutcome (*tool)(const ToolContext&, const Json&);
    Json arguments;
  };
  // batch_search receives an empty query, a number and a no-match query in one array. A threshold
  // of 1.5 lies outside 0 to 1, so its answer is the threshold error.
  const std::vector<Call> calls = {
      {"search_symbols prefix", &tool_search_symbols, {{"query", "p"}}},
      {"search_symbols kind", &tool_search_symbols, {{"query", ""}, {"kind", "function"}}},
      {"search_symbols full text", &tool_search_symbols, {{"query", "settings"}}},
      {"search_symbols suggestion", &tool_search_symbols, {{"query", "totl"}}},
      {"search_symbols nothing", &tool_search_symbols, {{"query", "zzzzzzzz"}}},
      {"batch_search",
       &tool_batch_search,
       {{"queries", {"parse config", "", 5, "qqqqqq"}}, {"limit", 3}}},
      {"batch_search empty", &tool_batch_search, {{"queries", Json::array()}}},
      {"find_patterns", &tool_find_patterns, {{"pattern", "exported functions"}}},
      {"find_patterns async", &tool_find_patterns, {{"pattern", "async functions"}}},
      {"find_patterns none", &tool_find_patterns, {{"pattern", "classes implementing x"}}},
      {"find_duplicates", &tool_find_duplicates, Json::object()},
      {"find_duplicates 0.85", &tool_find_duplicates, {{"threshold", 0.85}}},
      {"find_duplicates none", &tool_find_duplicates, {{"threshold", 1.5}}},
      {"related_symbols", &tool_related_symbols, {{"symbol", "pick"}}},
      {"related_symbols unknown", &tool_related_symbols, {{"symbol", "nope"}}},
      {"find_similar_code", &tool_find_similar_code, {{"symbol", "choose"}}},
      {"find_similar_code params",
       &tool_find_similar_code,
       {{"symbol", "choose"}, {"match_by", "params"}, {"limit", 1}}},
      {"find_error_handlers callers", &tool_find_error_handlers, {{"symbol", "pick"}}},
      {"find_error_handlers file",
       &tool_find_error_handlers,
       {{"symbol", "parse_settings"}, {"scope", "file"}}},
      {"find_error_handlers all",
       &tool_find_error_handlers,
       {{"symbol", "total"}, {"scope", "repository"}}},
      {"find_error_handlers no callers", &tool_find_error_handlers, {{"symbol", "total_copy"}}},
  };
  std::string text;
  for (const Call& c : calls) {
    text += "=== " + std::string(c.label) + " " + c.arguments.dump() + "\n";
    text += call(c.tool, c.arguments) + "\n";
  }
  golden::expect_golden("search_tools.out", text);
}

TEST_F(SearchTools, ArgumentRules) {
  // Only the text's prefix is compared, so the message may continue after it.
  constexpr std::string_view kBadThreshold =
      "ERROR: Invalid 'threshold': expected a number from 0 to 1";
  // The infinities and the NaN are placed in the Json directly, since JSON text has no way to
  // spell them.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    ToolOutcome (*tool)(const ToolContext&, const Json&);
    Json arguments;
    std::string_view expected_start;
  };
  // The string "0.9" is not a number, so the default threshold shows as 80%, not 90%. A limit of
  // -3 or 2.5 falls back to the default, which lists all seven symbols, while 2 lists two.
  for (const Case& c : std::vector<Case>{
           {&tool_find_similar_code,
            {{"symbol", "nope"}},
            "ERROR: Symbol 'nope' not found. Try a more specific name."},
           {&tool_find_error_handlers,
            {{"symbol", ""}},
            "ERROR: Symbol '' not found. Try a more specific name."},
           // A limit that is no count takes the default: all seven symbols.
           {&tool_search_symbols, {{"query", ""}, {"limit", -3}}, "## Search Results for '' (7"},
           {&tool_search_symbols, {{"query", ""}, {"limit", 2.5}}, "## Search Results for '' (7"},
           {&tool_search_symbols, {{"query", ""}, {"limit", 2}}, "## Search Results for '' (2"},
           {&tool_find_duplicates,
            {{"threshold", "0.9"}},
            "## Duplicate Functions (1 groups, threshold: 80%)"},
           {&tool_find_duplicates,
            {{"threshold", 1}},
            "## Duplicate Functions (1 groups, threshold: 100%)"},
           {&tool_find_duplicates, {{"threshold", 0}}, "## Duplicate Functions"},
           // Outside 0 to 1, or not finite (a huge exponent), a threshold is refused.
           {&tool_find_duplicates, {{"threshold", 2}}, kBadThreshold},
           {&tool_find_duplicates, {{"threshold", 1.0000001}}, kBadThreshold},
           {&tool_find_duplicates, {{"threshold", -0.5}}, kBadThreshold},
           {&tool_find_duplicates, {{"threshold", -kInfinity}}, kBadThreshold},
           {&tool_find_duplicates, {{"threshold", kInfinity}}, kBadThreshold},
           {&tool_find_duplicates,
            {{"threshold", std::numeric_limits<double>::quiet_NaN()}},
            kBadThreshold},
           {&tool_batch_search,
            {{"queries", {"", 5, "total"}}},
            "## Batch Search (3 queries)\n\n### Query: 'total'"},
       }) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_TRUE(call(c.tool, c.arguments).starts_with(c.expected_start))
        << call(c.tool, c.arguments);
  }
  // A required argument that is missing or of another kind fails the call before the tool runs.
  struct Missing {
    std::string_view tool;
    Json arguments;
    std::string_view expected;
  };
  for (const Missing& c : std::vector<Missing>{
           {"search_symbols", Json::object(), "(error) missing required argument: query"},
           {"search_symbols", {{"query", 3}}, "(error) argument query must be a string"},
           {"batch_search", {{"queries", "parse"}}, "(error) argument queries must be an array"},
           {"find_patterns", Json::array(), "(error) missing required argument: pattern"},
           {"related_symbols", {{"symbol", nullptr}}, "(error) argument symbol must be a string"},
           {"find_similar_code", Json::object(), "(error) missing required argument: symbol"},
           {"find_error_handlers", Json::object(), "(error) missing required argument: symbol"},
       }) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(
        testing_fixture::result_text(testing_fixture::call_tool(*server_, c.tool, c.arguments)),
        c.expected);
  }
}

TEST_F(SearchTools, DeliveredFileMarksEveryRowOfIt) {
  // Marking config.py as delivered must tag every row from that file, so both total and total_copy
  // carry the mark.
  ctx_->set_delivered({"app/config.py"});
  const std::string text = call(&tool_search_symbols, {{"query", "total"}});
  EXPECT_NE(text.find("| `total` (exp) ℹ️ Already in context | function |"), std::string::npos)
      << text;
  EXPECT_NE(text.find("| `total_copy` (exp) ℹ️ Already in context | function |"),
            std::string::npos)
      << text;
  // Once only shapes.ts is delivered, the mark disappears: it follows the current delivered set,
  // not earlier calls.
  ctx_->set_delivered({"web/shapes.ts"});
  EXPECT_EQ(call(&tool_search_symbols, {{"query", "total"}}).find("Already"), std::string::npos);
}

// router_search must answer exactly as the chosen tool does on the routed arguments. Pattern
// phrases go to find_patterns, with kind dropped and the limit defaulting to 20. Other queries go
// to search_symbols, where a string limit, a number kind and -3 are dropped for the defaults, and
// empty arguments become query "".
TEST_F(SearchTools, RouterAnswersAsTheChosenTool) {
  struct Case {
    Json search;
    ToolOutcome (*tool)(const ToolContext&, const Json&);
    Json routed;
  };
  for (const Case& c : std::vector<Case>{
           {{{"query", "Exported functions"}, {"kind", "class"}},
            &tool_find_patterns,
            {{"pattern", "Exported functions"}, {"limit", 20}}},
           {{{"query", "unused functions"}, {"limit", 5}},
            &tool_find_patterns,
            {{"pattern", "unused functions"}, {"limit", 5}}},
           {{{"query", "large functions or documented classes"}},
            &tool_find_patterns,
            {{"pattern", "large functions or documented classes"}, {"limit", 20}}},
           {{{"query", "p"}, {"limit", 5}, {"kind", "function"}},
            &tool_search_symbols,
            {{"query", "p"}, {"limit", 5}, {"kind", "function"}}},
           {{{"query", "p"}, {"limit", "5"}, {"kind", 4}},
            &tool_search_symbols,
            {{"query", "p"}, {"limit", 20}}},
           {{{"query", "getConstructor"}, {"limit", -3}},
            &tool_search_symbols,
            {{"query", "getConstructor"}, {"limit", 20}}},
           {Json::object(), &tool_search_symbols, {{"query", ""}, {"limit", 20}}},
       }) {
    SCOPED_TRACE(c.search.dump());
    EXPECT_EQ(call(&router_search, c.search), call(c.tool, c.routed));
  }
}

// The symbol search answers the store's name search from the symbol table: the same symbols in
// the same order.
TEST_F(SearchTools, NamePrefixAsTheStoreFindsIt) {
  struct Case {
    std::string_view prefix;
    std::optional<std::string_view> kind;
    size_t limit;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", std::nullopt, 20},
           {"P", std::nullopt, 20},
           {"pARSE_", std::nullopt, 20},
           {"parse%", std::nullopt, 20},
           {"t_tal", std::nullopt, 20},
           {"", "function", 3},
           {"total", "class", 20},
           {"total", "function", 0},
           {"ö", std::nullopt, 20},
       }) {
    SCOPED_TRACE(c.prefix);
    // The store's search and the symbol table must agree on members and order. Mixed case, "%" and
    // "_", a non-ASCII prefix, a kind filter and a limit of 0 each test that both sides treat the
    // input the same way.
    const auto stored = store::nodes::search_nodes_by_kind(ctx_->db(), ctx_->repo_id(), c.prefix,
                                                           c.kind, static_cast<int64_t>(c.limit));
    ASSERT_TRUE(stored) << to_string(stored.error());
    std::vector<std::string> expected;
    for (const CodeNode& node : *stored) expected.push_back(node.fqn.text);
    std::vector<std::string> found;
    for (const Symbol* symbol : ctx_->symbols().with_name_prefix(c.prefix, c.kind, c.limit))
      found.emplace_back(symbol->fqn);
    EXPECT_EQ(found, expected);
  }
}

// A bar becomes "\|", and each of \n, \r\n and \r becomes one space. For example, "f(\n  a,\r\n
// b\r)" gives "f(   a,   b )", where the CRLF counts as a single space.
TEST(TableCell, EscapesBarsAndLineBreaks) {
  struct Case {
    std::string_view text;
    size_t max_chars;
    std::string_view expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"operator|", 60, "operator\\|"},
           {"a || b", 60, "a \\|\\| b"},
           {"f(\n  a,\r\n  b\r)", 60, "f(   a,   b )"},
           {"plain", 60, "plain"},
           // The cut counts characters, after the escape: it may part a backslash from its bar.
           {"ab|c", 3, "ab\\"},
           {"äöü|", 2, "äö"},
           {"", 5, ""},
       }) {
    SCOPED_TRACE(c.text);
    // The cut counts characters, not bytes: "äöü|" at 2 keeps "äö". "ab|c" escapes to "ab\|c", and
    // cutting that to 3 leaves "ab\".
    EXPECT_EQ(table::table_cell(c.text, c.max_chars), c.expected);
  }
  // A 70-character text is cut to exactly 60.
  EXPECT_EQ(table::table_cell(std::string(70, 'x'), 60), std::string(60, 'x'));
  // With no maximum given, this short text is kept whole, and its bar and line break are still
  // escaped.
  EXPECT_EQ(table::table_cell("x|\ny"), "x\\| y");
}

}  // namespace
}  // namespace tw::mcp
