/*
 * Tests ranking::fuse_scores, which merges a text-search list and a lexical list into one list of
 * at most limit entries. Each entry's normalized text, lexical and PageRank scores are weighed by
 * the intent. In these cases text and lexical scores are scaled from the list's minimum (0) to its
 * maximum (1), PageRank is divided by the graph's largest score, and every text hit is listed
 * before entries found only lexically.
 */
#include "tw/graph/ranking.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

using graph_testing::nodes;
using ranking::ScoredList;
using ::testing::DoubleNear;
using ::testing::IsEmpty;

// Keeps the given order and any duplicates, as the tie and duplicate cases need.
ScoredList scored(std::initializer_list<std::pair<const char*, double>> entries) {
  ScoredList list;
  for (const auto& [fqn, score] : entries) list.emplace_back(FQN(fqn), score);
  return list;
}

std::vector<std::string> order(const std::vector<ranking::ScoredNode>& list) {
  std::vector<std::string> result;
  for (const auto& node : list) result.push_back(node.fqn.text);
  return result;
}

// a 0.4 (the largest), b 0.2, c 0.1; d unknown.
CodeGraph ranked_graph() {
  CodeGraph graph = CodeGraph::build(nodes({"a", "b", "c"}), {});
  graph.pagerank = {0.4, 0.2, 0.1};
  return graph;
}

TEST(FuseScores, WeighsTextLexicalAndPageRankByIntent) {
  const CodeGraph graph = ranked_graph();
  const auto fused = ranking::fuse_scores(scored({{"a", 10}, {"b", 5}, {"c", 0}}),
                                          scored({{"b", 2}, {"d", 4}}), graph, Intent::Explore, 10);
  // d scores above c, but only the text search found c.
  ASSERT_EQ(order(fused), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Explore weighs text at 0.5, lexical at 0.3 and PageRank at 0.2. So a is 0.5 * 1 + 0.2 * 0.4 /
  // 0.4 = 0.7, b is 0.5 * 0.5 + 0.3 * 0 + 0.2 * 0.5 = 0.35 (b is the lexical minimum), c is 0.2 *
  // 0.25 = 0.05 and d is 0.3 * 1 = 0.3.
  const double expected_scores[] = {0.7, 0.35, 0.05, 0.3};
  for (size_t i = 0; i < fused.size(); ++i) {
    EXPECT_THAT(fused[i].score, DoubleNear(expected_scores[i], 1e-12)) << fused[i].fqn;
  }
  EXPECT_DOUBLE_EQ(fused[1].text_score, 0.5);
  EXPECT_DOUBLE_EQ(fused[1].lexical_score, 0.0);
  EXPECT_DOUBLE_EQ(fused[2].pagerank_score, 0.25);
  EXPECT_DOUBLE_EQ(fused[3].text_score, 0.0);      // only in the second list
  EXPECT_DOUBLE_EQ(fused[3].pagerank_score, 0.0);  // unknown to the graph
}

TEST(FuseScores, HubWithoutTextMatchFollowsTheMatches) {
  // "hub" holds nearly all the rank (every conversion calls it) but matched no word.
  CodeGraph graph = CodeGraph::build(nodes({"hub", "map", "other"}), {});
  graph.pagerank = {0.98, 0.01, 0.01};
  for (const Intent intent : {Intent::Explore, Intent::Debug, Intent::Refactor}) {
    const auto fused = ranking::fuse_scores(scored({{"map", 3}, {"other", 1}}),
                                            scored({{"hub", 1}}), graph, intent, 10);
    // Under each intent, the hub, found only lexically, stays below both text hits despite its
    // 0.98.
    EXPECT_EQ(order(fused), (std::vector<std::string>{"map", "other", "hub"}));
  }
}

TEST(FuseScores, EmptyInputsOrNoRoomGiveNothing) {
  const CodeGraph graph = ranked_graph();
  EXPECT_THAT(ranking::fuse_scores({}, {}, graph, Intent::Debug, 10), IsEmpty());
  // A limit of 0 leaves no room even for a hit.
  EXPECT_THAT(ranking::fuse_scores(scored({{"a", 1}}), {}, graph, Intent::Debug, 0), IsEmpty());
}

TEST(Regression, SingleTextHitKeepsItsTextSignal) {
  const CodeGraph graph = ranked_graph();
  const auto single = ranking::fuse_scores(scored({{"c", 3.5}}), {}, graph, Intent::Explore, 10);
  ASSERT_EQ(single.size(), 1u);
  // A lone row has no range to scale over and is taken as 1.0, not 0.
  EXPECT_DOUBLE_EQ(single[0].text_score, 1.0);
  EXPECT_DOUBLE_EQ(single[0].score, 0.5 + 0.2 * 0.25);
  // Every row 1.0 (the name-prefix fallback) stays 1.0, and outranks an unrelated hub.
  const auto equal = ranking::fuse_scores(scored({{"b", 1.0}, {"c", 1.0}}), scored({{"a", 9}}),
                                          graph, Intent::Explore, 10);
  EXPECT_EQ(order(equal), (std::vector<std::string>{"b", "c", "a"}));
  // An all-zero list carries no signal.
  const auto zero =
      ranking::fuse_scores(scored({{"b", 0.0}, {"c", 0.0}}), {}, graph, Intent::Explore, 10);
  EXPECT_DOUBLE_EQ(zero[0].text_score, 0.0);
}

TEST(FuseScores, WithoutPageRankTheGraphAddsNothing) {
  const CodeGraph graph = CodeGraph::build(nodes({"a", "b"}), {});
  const auto fused =
      ranking::fuse_scores(scored({{"a", 1}, {"b", 2}}), {}, graph, Intent::Refactor, 10);
  for (const auto& node : fused) EXPECT_EQ(node.pagerank_score, 0.0);
}

TEST(FuseScores, TiesKeepFirstAppearanceAndLaterDuplicatesWin) {
  const CodeGraph graph = CodeGraph::build({}, {});
  // With no lexical list and an empty graph, only the text score orders the list. x scales to 1,
  // and z (its 0 replacing the earlier 1) and y scale to 0; the tie keeps z's first position ahead
  // of y.
  const auto fused = ranking::fuse_scores(scored({{"z", 1}, {"y", 0}, {"z", 0}, {"x", 1}}), {},
                                          graph, Intent::Review, 10);
  // z's later 0 replaces its 1; z, y and ... all tie below x.
  EXPECT_EQ(order(fused), (std::vector<std::string>{"x", "z", "y"}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto with_nan =
      ranking::fuse_scores(scored({{"p", 1}, {"q", nan}, {"r", 2}}), {}, graph, Intent::Review, 2);
  EXPECT_EQ(with_nan.size(), 2u);
}

}  // namespace
}  // namespace tw
