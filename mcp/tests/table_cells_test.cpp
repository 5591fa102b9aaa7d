// Every Markdown table of the tools keeps its columns: a bar or a line break in a name, a path or
// a signature stays inside its cell. Shown on a repository with a bar in a file name and a
// decorated function, whose stored signature spans two lines.
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tw::mcp {
namespace {

using golden::expect_golden;
using testing::TempRepo;

constexpr std::string_view kOdd = R"(import functools


@functools.cache
def cached(x):
    return x + 1


def orphan_step(a):
    return a
)";

// The cells of a table row: the bars that are not escaped, less one.
size_t columns(std::string_view row) {
  size_t bars = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\') {
      ++i;
    } else if (row[i] == '|') {
      ++bars;
    }
  }
  return bars == 0 ? 0 : bars - 1;
}

// Every row of every table in `text` has as many cells as the header above it.
void expect_whole_rows(std::string_view text) {
  size_t header = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.empty() || line.front() != '|') {
      header = 0;
    } else if (header == 0) {
      header = columns(line);
    } else {
      EXPECT_EQ(columns(line), header) << line;
    }
    start = end + 1;
  }
}

TEST(TableCells, BarsAndLineBreaksStayInsideTheirCell) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("src/we|rd.py", kOdd);
  repo.write("src/main.py", "def run():\n    return 0\n");
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  struct Case {
    std::string_view label;
    ToolOutcome (*tool)(const ToolContext&, const Json&);
    Json arguments;
  };
  const Case cases[] = {
      {"get_file_summary", &tool_get_file_summary, {{"file", "src/we|rd.py"}}},
      {"batch_file_summary", &tool_batch_file_summary, {{"files", {"src/we|rd.py"}}}},
      {"find_dead_code", &tool_find_dead_code, {{"exclude_exported", false}}},
      {"get_architecture_overview", &tool_get_architecture_overview, Json::object()},
      {"codebase_stats", &tool_codebase_stats, Json::object()},
  };
  std::string transcript;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolOutcome outcome = c.tool(ctx, c.arguments);
    ASSERT_TRUE(outcome) << outcome.error();
    expect_whole_rows(*outcome);
    transcript += "=== " + std::string(c.label) + "\n" + *outcome + "\n";
  }
  expect_golden("table_cells.out", transcript);
}

}  // namespace
}  // namespace tw::mcp
