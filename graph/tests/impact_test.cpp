/*
 * Tests impact::compute_blast_radius, which maps changed symbols and their direct or transitive
 * callers to levels within a depth limit. In these cases changed symbols and their direct callers
 * sit at level 0 and each further edge adds one. Depth counts the edges walked from a changed
 * symbol, and total_affected equals the size of the map. Walking callers stops at 500 entries with
 * one logged warning, but changed symbols alone are not cut.
 */
#include "tw/graph/impact.h"

#include "tw/core/log.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::nodes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Levels = std::map<FQN, uint8_t>;

std::vector<FQN> fqns(std::initializer_list<const char*> texts) {
  std::vector<FQN> result;
  for (const char* text : texts) result.emplace_back(text);
  return result;
}

// d3 -> d2 -> d1 -> c: each calls the next.
CodeGraph chain() {
  // c has callers at one, two and three edges.
  return CodeGraph::build(nodes({"c", "d1", "d2", "d3"}),
                          {edge("d1", "c"), edge("d2", "d1"), edge("d3", "d2")});
}

struct BlastCase {
  const char* label;
  std::vector<FQN> changed;
  uint64_t depth;
  Levels expected;
};

TEST(BlastRadius, GradesDependentsByDistance) {
  const CodeGraph graph = chain();
  // On the chain, d1 is one edge from c and at level 0, d2 is two edges away at level 1, and d3 is
  // three away at level 2. Depth 2 therefore leaves d3 out, and depth 0 keeps just the changed
  // symbols.
  const std::vector<BlastCase> cases = {
      {"depth 0: changed only", fqns({"c", "d2"}), 0, {{FQN("c"), 0}, {FQN("d2"), 0}}},
      {"depth 3", fqns({"c"}), 3, {{FQN("c"), 0}, {FQN("d1"), 0}, {FQN("d2"), 1}, {FQN("d3"), 2}}},
      {"depth 2", fqns({"c"}), 2, {{FQN("c"), 0}, {FQN("d1"), 0}, {FQN("d2"), 1}}},
      {"huge depth does not wrap",
       fqns({"c"}),
       UINT64_MAX,
       {{FQN("c"), 0}, {FQN("d1"), 0}, {FQN("d2"), 1}, {FQN("d3"), 2}}},
      {"unknown changed symbols are skipped", fqns({"zz", "d3"}), 2, {{FQN("d3"), 0}}},
      {"a changed dependent stays at level 0",
       fqns({"c", "d1"}),
       3,
       {{FQN("c"), 0}, {FQN("d1"), 0}, {FQN("d2"), 1}, {FQN("d3"), 2}}},
      {"nothing changed", {}, 3, {}},
  };
  for (const auto& c : cases) {
    const impact::BlastRadius radius = impact::compute_blast_radius(graph, c.changed, c.depth);
    EXPECT_EQ(radius.affected, c.expected) << c.label;
    EXPECT_EQ(radius.total_affected, c.expected.size()) << c.label;
  }
}

TEST(Regression, BlastRadiusWalksOnFromACloserChangedSymbol) {
  // m1 calls a; m2 calls m1 and b; m3 calls m2. From a, m2 is two edges away (the depth limit);
  // from b it is one, so m3 is within reach and must not go missing.
  const CodeGraph graph =
      CodeGraph::build(nodes({"a", "b", "m1", "m2", "m3"}),
                       {edge("m1", "a"), edge("m2", "m1"), edge("m2", "b"), edge("m3", "m2")});
  // m2 keeps level 1 from its first reach through a, but the walk goes on from b's single edge, so
  // m3, two edges from b, still fits the limit of 2 at level 1.
  const auto radius = impact::compute_blast_radius(graph, fqns({"a", "b"}), 2);
  const Levels expected = {
      {FQN("a"), 0}, {FQN("b"), 0}, {FQN("m1"), 0}, {FQN("m2"), 1}, {FQN("m3"), 1}};
  EXPECT_EQ(radius.affected, expected);
}

TEST(BlastRadius, ManyChangedSymbolsAreNotCapped) {
  std::vector<CodeNode> list;
  std::vector<FQN> changed;
  for (int i = 0; i < 600; ++i) {
    list.push_back(graph_testing::node("s" + std::to_string(i)));
    changed.emplace_back("s" + std::to_string(i));
  }
  const CodeGraph graph = CodeGraph::build(list, {});
  log::ScopedCapture capture;
  // Six hundred changed symbols with no callers all count and log nothing.
  EXPECT_EQ(impact::compute_blast_radius(graph, changed, 2).total_affected, 600u);
  EXPECT_THAT(capture.lines(), IsEmpty());
}

TEST(BlastRadius, StopsAtFiveHundredWithOneWarning) {
  std::vector<CodeNode> list = {graph_testing::node("hub")};
  std::vector<CodeEdge> edges;
  for (int i = 0; i < 600; ++i) {
    list.push_back(graph_testing::node("caller" + std::to_string(i)));
    edges.push_back(edge("caller" + std::to_string(i), "hub"));
  }
  const CodeGraph graph = CodeGraph::build(list, edges);
  log::ScopedCapture capture;
  const auto radius = impact::compute_blast_radius(graph, fqns({"hub"}), 2);
  // Of the 601 symbols within reach, only 500 are kept, and the map holds exactly the ones
  // counted.
  EXPECT_EQ(radius.total_affected, 500u);
  EXPECT_EQ(radius.affected.size(), 500u);
  // The last caller added is walked first.
  EXPECT_TRUE(radius.affected.contains(FQN("caller599")));
  EXPECT_FALSE(radius.affected.contains(FQN("caller0")));
  EXPECT_THAT(capture.lines(),
              ElementsAre(" WARN tarn_wick_graph::impact: Blast radius computation hit "
                          "max_affected limit, results are truncated max_affected=500"));
}

}  // namespace
}  // namespace tw
