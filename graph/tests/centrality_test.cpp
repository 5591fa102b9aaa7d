#include "tw/graph/centrality.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::nodes;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

constexpr double kTolerance = 1e-6;

TEST(PageRank, EmptyGraphStaysWithoutScores) {
  CodeGraph graph = CodeGraph::build({}, {});
  centrality::compute_pagerank(graph, 20, 0.85);
  EXPECT_TRUE(graph.pagerank.empty());
}

struct PageRankCase {
  const char* label;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  uint32_t iterations;
  std::vector<double> expected;
};

TEST(PageRank, FollowsThePushFormula) {
  const std::vector<PageRankCase> cases = {
      {"single node settles at 1 - d", nodes({"a"}), {}, 20, {0.15}},
      {"one edge, one iteration", nodes({"a", "b"}), {edge("a", "b")}, 1, {0.075, 0.5}},
      {"one edge, two iterations", nodes({"a", "b"}), {edge("a", "b")}, 2, {0.075, 0.13875}},
      {"parallel edges pass the same total",
       nodes({"a", "b"}),
       {edge("a", "b"), edge("a", "b", "src/a.rs", EdgeKind::TypeReference)},
       2,
       {0.075, 0.13875}},
      {"no iterations", nodes({"a", "b", "c", "d"}), {edge("a", "b")}, 0, {0.25, 0.25, 0.25, 0.25}},
      {"no edges: (1 - d) / N", nodes({"a", "b"}), {}, 1, {0.075, 0.075}},
      {"closed 2-cycle keeps its mass",
       nodes({"a", "b"}),
       {edge("a", "b"), edge("b", "a")},
       20,
       {0.5, 0.5}},
      // d and e pass nothing on: e has no edges, d only feeds c.
      {"small graph",
       nodes({"a", "b", "c", "d", "e"}),
       {edge("a", "b"), edge("a", "c"), edge("b", "c"), edge("c", "a"), edge("d", "c")},
       20,
       {0.298025191, 0.156651054, 0.315323754, 0.03, 0.03}},
  };
  for (const auto& c : cases) {
    CodeGraph graph = CodeGraph::build(c.nodes, c.edges);
    centrality::compute_pagerank(graph, c.iterations, 0.85);
    ASSERT_EQ(graph.pagerank.size(), c.expected.size()) << c.label;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_THAT(graph.pagerank[i], DoubleNear(c.expected[i], kTolerance)) << c.label << " " << i;
    }
  }
}

TEST(PageRank, RecomputingReplacesTheScores) {
  CodeGraph graph = CodeGraph::build(nodes({"a", "b"}), {edge("a", "b")});
  centrality::compute_pagerank(graph, 1, 0.85);
  centrality::compute_pagerank(graph, 0, 0.85);
  EXPECT_THAT(graph.pagerank, ElementsAre(0.5, 0.5));
}

}  // namespace
}  // namespace tw
