/*
 * Runs the index and bench commands in-process, each given a root and an argument vector that
 * starts with the program name. A missing root must fail without being created, and a successful
 * index writes index.db and a marked section into CLAUDE.md. stored_rows opens the index database,
 * takes the id from the repos table and renders every node and edge as text. holds_edge then
 * searches that text for one edge line. The moving-tree test compares an index updated after each
 * scripted change with a fresh index of a copy. Bench must leave CLAUDE.md absent.
 */
#include "tw/mcp/commands.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/nodes.h"
#include "tw/store/test_access.h"
#include "tw/testing/moving_tree.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sstream>

namespace tw::cli {
namespace {

using testing::TempRepo;

// The command must fail on reading the root, with that message, rather than create the folder.
TEST(IndexCommand, MissingRootCreatesNothing) {
  TempRepo parent;
  const std::string root = parent.path("missing").string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "index", "--repo", root};
  auto result = cmd_index({root, &args});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("Cannot read repository root"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(parent.path("missing")));
}

TEST(IndexCommand, IndexesAndWritesSection) {
  TempRepo repo{{"src/a.ts", "export function a() { return b(); }\n"},
                {"src/b.ts", "export function b() { return 1; }\n"}};
  const std::string root = repo.root().string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "index", "--repo", root};
  ASSERT_TRUE(cmd_index({root, &args}));
  EXPECT_TRUE(std::filesystem::exists(repo.path(".tarn-wick/index.db")));
  // A successful run also writes a section marked tarn-wick:auto into CLAUDE.md.
  EXPECT_NE(repo.read("CLAUDE.md").find("<!-- tarn-wick:auto -->"), std::string::npos);
  // A second spelling of the root: EndToEnd.SecondSpellingOfTheRootRegistersNoSecondRepository.
}

// ASSERT_TRUE ends only this helper on failure; the calling test carries on.
void index_command(const std::filesystem::path& root) {
  const std::string text = root.string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "index", "--repo", text};
  auto result = cmd_index({text, &args});
  ASSERT_TRUE(result) << result.error().message;
}

// The nodes and edges the index command stored for the tree at `root`, as text.
std::string stored_rows(const std::filesystem::path& root) {
  Database db = Database::open(root / ".tarn-wick/index.db").value();
  // Only the first row of repos is read, so each index here is taken to hold one repository.
  Statement repo = DatabaseTestAccess::prepare(db, "SELECT id FROM repos").value();
  EXPECT_TRUE(repo.step().value());
  const int64_t repo_id = repo.column_int64(0).value();
  return testing::moving_tree::rows_text(store::nodes::get_all_nodes(db, repo_id).value(),
                                         store::edges::get_all_edges(db, repo_id).value());
}

// Whether the rows' text holds a line of the edge.
bool holds_edge(const std::string& rows, const testing::moving_tree::KeptEdge& edge) {
  // For source a, target b and file src/a.ts the line must start with "edge a -> b " and hold "
  // file=src/a.ts "; the spaces keep b from matching an edge to bc.
  const std::string head = fmt::format("edge {} -> {} ", edge.source, edge.target);
  const std::string file = fmt::format(" file={} ", edge.file_path);
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(head) && line.find(file) != std::string::npos) return true;
  }
  return false;
}

// Moves, renames, edits and deletes, each followed by the command: the index holds the rows that
// the command stores for a copy of the tree indexed from scratch.
TEST(IndexCommand, MovesAndRenamesKeepTheRowsOfAnIndexFromScratch) {
  TempRepo repo;
  testing::moving_tree::write_tree(repo.root());
  index_command(repo.root());
  for (const testing::moving_tree::Step& step : testing::moving_tree::script()) {
    SCOPED_TRACE(step.name);
    step.apply(repo.root());
    index_command(repo.root());
    // A new scratch folder for each step, indexed once from nothing, gives the rows to compare
    // with the index updated in place.
    TempRepo scratch;
    testing::moving_tree::copy_tree(repo.root(), scratch.root());
    index_command(scratch.root());
    const std::string rows = stored_rows(repo.root());
    // The step's kept edge must be present too, so two indexes that had both lost it would still
    // fail.
    EXPECT_TRUE(holds_edge(rows, step.kept)) << rows;
    EXPECT_EQ(rows, stored_rows(scratch.root()));
  }
}

TEST(BenchCommand, LeavesClaudeMdAlone) {
  TempRepo repo{{"main.py", "def f():\n    return 1\n"}};
  const std::string root = repo.root().string();
  // The root goes to cmd_bench directly; unlike index, bench must not create CLAUDE.md.
  const std::vector<std::string> args = {"tarn-wick-mcp", "bench", "--json"};
  ASSERT_TRUE(cmd_bench({root, &args}));
  EXPECT_FALSE(std::filesystem::exists(repo.path("CLAUDE.md")));
}

}  // namespace
}  // namespace tw::cli
