/*
 * Checks centrality::compute_pagerank against hand-worked scores, and checks that
 * load_ranked_graph runs it with the iteration count and damping from its Config. Each case builds
 * a CodeGraph, ranks it in place and compares graph.pagerank entry by entry, in the order the
 * nodes were listed. The expected values follow scores that start at 1/N. Each round gives a node
 * (1 - d)/N plus d times each caller's score divided by that caller's out-edge count, and a node
 * without out-edges passes its score to no one.
 */
#include "tw/graph/centrality.h"

#include "tw/graph/ranked_graph.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::nodes;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

// Allows for the nine-decimal rounding of the small-graph values.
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
  // Worked with d = 0.85 on a -> b: one round gives a 0.15 / 2 = 0.075 and b 0.075 + 0.85 * 0.5 =
  // 0.5; a second round gives b 0.075 + 0.85 * 0.075 = 0.13875, because b's own score leaves along
  // no edge.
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
  // Zero rounds leave the uniform 1/N start, so this passes only if the earlier 0.075 and 0.5 are
  // discarded rather than carried over.
  centrality::compute_pagerank(graph, 0, 0.85);
  EXPECT_THAT(graph.pagerank, ElementsAre(0.5, 0.5));
}

// The ranked graph runs PageRank with the configured values: an iteration count too large for 32
// bits runs as many rounds as fit (here until the scores settle), never the wrapped remainder.
TEST(RankedGraph, RunsTheConfiguredIterationsAndDamping) {
  struct Case {
    const char* label;
    uint64_t iterations;
    double damping;
    uint32_t rounds;
  };
  const std::vector<Case> cases = {
      {"the defaults", 20, 0.85, 20},
      {"one round", 1, 0.85, 1},
      {"another damping", 20, 0.5, 20},
      {"2^32 + 1 rounds saturate", (uint64_t{1} << 32) + 1, 0.85, UINT32_MAX},
  };
  const SymbolTable rows = SymbolTable::from_records(
      nodes({"a", "b", "c", "d", "e"}),
      {edge("a", "b"), edge("a", "c"), edge("b", "c"), edge("c", "a"), edge("d", "c")});
  for (const Case& c : cases) {
    Config config;
    config.pagerank_iterations = c.iterations;
    config.pagerank_damping = c.damping;
    // Built from the same table that load_ranked_graph uses, so node indices, and thus score
    // positions, match.
    CodeGraph expected = rows.build();
    centrality::compute_pagerank(expected, c.rounds, c.damping);
    EXPECT_EQ(load_ranked_graph(rows, config).pagerank, expected.pagerank) << c.label;
  }
}

}  // namespace
}  // namespace tw
