/*
 * Runs the whole search pipeline against a stored fixture repository and checks what it returns
 * and how it fails. PipelineTest opens the store in SetUp and keeps a ranked graph of the same
 * fixture nodes and edges. run_pipeline detects the intent, scales the budget, searches and builds
 * a capsule, with an impact report for some intents. Later tests damage the store with raw SQL to
 * see which full-text failures fall back to fuzzy search and which reach the caller.
 */
#include "tw/search/pipeline.h"

#include "tw/core/log.h"
#include "tw/graph/ranked_graph.h"
#include "tw/search/hybrid.h"
#include "tw/store/nodes.h"
#include "tw/store/test_access.h"

#include "search_fixture.h"
#include <gtest/gtest.h>

#include <tuple>

namespace tw::pipeline {
namespace {

class PipelineTest : public search_testing::SearchFixture {
 protected:
  // A fresh store for each test, since several tests drop or corrupt its tables.
  void SetUp() override { db_.emplace(store(repo_id_)); }
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
  /// The fixture's graph ranked as the command line and the server rank theirs.
  const CodeGraph ranked_ = load_ranked_graph(
      SymbolTable::from_records(search_testing::fixture_nodes(), search_testing::fixture_edges()),
      Config{});
};

TEST_F(PipelineTest, EndToEndFromStore) {
  const search::RepoFiles repo_files = files();
  // The task is detected as debug, and at 16 bytes it keeps the 1.0 length factor that the budget
  // check relies on.
  auto result =
      run_pipeline(*db_, ranked_, "fix parse_config", repo_id_, repo_files, 8000, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->intent, "debug");
  EXPECT_EQ(result->capsule.budget, 9600u);  // 8000 x 1.2 x 1.0
  ASSERT_FALSE(result->capsule.pivots.empty());
  EXPECT_EQ(result->capsule.pivots[0].fqn, "engine::parse_config");
  ASSERT_TRUE(result->impact.has_value());
  EXPECT_GT(result->impact->total_affected, 0u);

  // The symbols kept beside the graph give the same answer as a read of the store.
  const SymbolTable table = SymbolTable::from_records(search_testing::fixture_nodes());
  // Same files, budget and task as above, with the table added. Comparing compact forms checks the
  // whole capsule at once.
  auto kept = run_pipeline_ext(*db_, ranked_, "fix parse_config", repo_id_,
                               {&repo_files, 8000, std::nullopt, 0, &table, std::nullopt});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->capsule.to_compact(), result->capsule.to_compact());
}

// What the context builders read of a symbol.
auto context_fields(const Symbol& s) {
  // A tuple lets two symbols compare field by field with ==, and gtest prints both on a mismatch.
  return std::make_tuple(s.fqn, s.name, s.file_path, s.signature, s.span.start_byte,
                         s.span.end_byte, s.span.start_row, s.span.end_row, s.line_count,
                         s.complexity, s.language, s.is_exported, s.kind);
}

TEST_F(PipelineTest, SymbolReadMatchesTheStoredNodes) {
  auto read = SymbolTable::read(*db_, repo_id_);
  ASSERT_TRUE(read) << read.error();
  auto nodes = store::nodes::get_all_nodes(*db_, repo_id_);
  ASSERT_TRUE(nodes);
  const SymbolTable stored = SymbolTable::from_records(*nodes);
  ASSERT_EQ(read->symbols().size(), 3u);
  ASSERT_EQ(stored.symbols().size(), 3u);
  // Compared position by position, so the store read must keep the same symbol order as
  // get_all_nodes.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(context_fields(read->symbols()[i]), context_fields(stored.symbols()[i])) << i;
  }
  EXPECT_EQ(read->in_file("src/engine.rs").size(), 2u);
}

TEST_F(PipelineTest, ExploreHasNoImpactAndNothingFoundIsNoFailure) {
  const search::RepoFiles repo_files = files();
  // Detected as explore, which carries no impact report. At 18 bytes its budget is 8000 × 0.8 =
  // 6400.
  auto explore =
      run_pipeline(*db_, ranked_, "how does load work", repo_id_, repo_files, 8000, std::nullopt);
  ASSERT_TRUE(explore);
  EXPECT_EQ(explore->intent, "explore");
  EXPECT_FALSE(explore->impact.has_value());
  EXPECT_EQ(explore->capsule.budget, 6400u);

  // A forced Review with a zero budget and an unmatched task still succeeds: the capsule is empty,
  // and unlike Explore an impact report is present, with nothing affected.
  auto nothing = run_pipeline(*db_, ranked_, "zzqqxx", repo_id_, repo_files, 0, Intent::Review);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->capsule.total_tokens, 0u);
  ASSERT_TRUE(nothing->impact.has_value());
  EXPECT_EQ(nothing->impact->total_affected, 0u);
}

TEST_F(PipelineTest, FailedNodeReadIsTheOnlyFailure) {
  // The triggers and full-text table are dropped before nodes is renamed away. The node read then
  // fails, and this must be the pipeline's error, with its prefix.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      *db_,
      "DROP TRIGGER nodes_ai; DROP TRIGGER nodes_ad; DROP TRIGGER "
      "nodes_au; DROP TABLE nodes_fts; ALTER TABLE nodes RENAME "
      "TO gone;"));
  const search::RepoFiles repo_files = files();
  auto result = run_pipeline(*db_, ranked_, "load", repo_id_, repo_files, 100, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Database);
  EXPECT_TRUE(result.error().message.starts_with("Failed to get nodes: ")) << result.error();
}

TEST_F(PipelineTest, FullTextErrorFallsBackToFuzzyWithWarning) {
  const std::vector<ranking::ScoredNode> before =
      hybrid::hybrid_search(*db_, graph_, "helper", Intent::Explore, repo_id_, 10);
  ASSERT_FALSE(before.empty());
  EXPECT_GT(before[0].text_score + before[0].pagerank_score, 0.0);  // fused
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "DROP TABLE nodes_fts;"));
  // The capture starts after the drop, so the single expected line is the search's own warning.
  log::ScopedCapture capture;
  const std::vector<ranking::ScoredNode> after =
      hybrid::hybrid_search(*db_, graph_, "helper", Intent::Explore, repo_id_, 10);
  ASSERT_EQ(after.size(), 1u);
  // With full text gone, only one fuzzy hit for util::helper remains: 1.0 in its first score and
  // zeros elsewhere.
  EXPECT_EQ(after[0], (ranking::ScoredNode{FQN("util::helper"), 1.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("WARN tarn_wick_search::hybrid: Full-text search failed"),
            std::string::npos)
      << capture.lines()[0];
}

// A store search that fails on a query the engine refuses falls back to the fuzzy search; one that
// meets damage in the full-text index fails the pipeline with the damage as its cause, so that the
// caller marks the file for repair instead of answering from what was left.
TEST_F(PipelineTest, FullTextDamageReachesTheCaller) {
  struct Case {
    const char* name;
    const char* sql;
    bool fails;
  };
  const Case cases[] = {
      {"table gone", "DROP TABLE nodes_fts;", false},
      {"structure record gone", "DELETE FROM nodes_fts_data WHERE id = 10;", true},
      {"leaves zeroed", "UPDATE nodes_fts_data SET block = zeroblob(length(block)) WHERE id > 10;",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The open handle is released before its directory is removed and the store rebuilt, so one
    // case's damage never reaches the next.
    db_.reset();
    std::filesystem::remove_all(repo_.path(".tarn-wick"));
    db_.emplace(store(repo_id_));
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, c.sql));
    log::ScopedCapture capture;
    const search::RepoFiles repo_files = files();
    auto result = run_pipeline(*db_, ranked_, "helper", repo_id_, repo_files, 100, std::nullopt);
    // A dropped table only falls back. A missing structure record or zeroed leaf blocks must fail
    // with a Corrupt fault and leave damage recorded on the database.
    ASSERT_EQ(!result, c.fails);
    if (result) {
      EXPECT_FALSE(result->capsule.pivots.empty());
      EXPECT_FALSE(db_->take_damage());
      continue;
    }
    EXPECT_EQ(result.error().kind, ErrorKind::Database);
    EXPECT_EQ(result.error().db.fault, DbFault::Corrupt);
    EXPECT_TRUE(result.error().message.starts_with("Failed to search the index: "))
        << result.error();
    EXPECT_TRUE(db_->take_damage());
  }
}

TEST_F(PipelineTest, HintsAndEmptyHintsAgree) {
  const std::vector<std::string> none;
  // Empty include and exclude lists must leave every score as it was, so both calls return equal
  // lists.
  const auto plain =
      hybrid::hybrid_search(*db_, graph_, "load config", Intent::Modify, repo_id_, 10);
  const auto hinted = hybrid::hybrid_search_with_hints(
      *db_, graph_, {"load config", Intent::Modify, repo_id_, 10, none, none});
  EXPECT_EQ(plain, hinted);
  // A graph neighbour that no search found is still returned.
  bool has_helper = false;
  for (const auto& node : plain) has_helper |= node.fqn.text == "util::helper";
  EXPECT_TRUE(has_helper);
}

}  // namespace
}  // namespace tw::pipeline
