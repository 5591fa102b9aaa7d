/*
 * Computes PageRank over the graph's digraph by power iteration and stores one score per node in
 * `graph.pagerank`. Each node's outgoing targets are first flattened into one offsets-and-targets
 * array. Each round then starts every node at a uniform teleport term and spreads each node's
 * damped score evenly over its targets. It stops after `iterations` rounds, or earlier once the
 * largest per-node change falls below a fixed threshold.
 */
#include "tw/core/log.h"
#include "tw/graph/centrality.h"

#include "log_targets.h"

#include <cmath>
#include <string>

namespace tw::centrality {
namespace {
constexpr std::string_view kTarget = log_targets::graph::kCentrality;
constexpr double kConvergence = 1e-6;
}  // namespace

void compute_pagerank(CodeGraph& graph, uint32_t iterations, double damping) {
  const Digraph& digraph = graph.digraph;
  const uint32_t count = digraph.node_count();
  if (count == 0) return;
  const double n = static_cast<double>(count);
  // Every node starts at 1/n; for example, 4 nodes start at 0.25 each.
  std::vector<double> scores(count, 1.0 / n);
  std::vector<double> next(count);
  // Each node's targets in its outgoing-list order, so the sums add up in that order.
  std::vector<NodeId> targets(digraph.edge_count());
  // Node k's targets sit at positions offsets[k] up to offsets[k+1] in `targets`, so the loops
  // below read a node's out-degree as the difference of two offsets.
  std::vector<uint32_t> offsets(size_t{count} + 1, 0);
  for (NodeId node = 0; node < count; ++node) {
    uint32_t at = offsets[node];
    for (EdgeId edge : digraph.out_edges(node)) targets[at++] = digraph.target(edge);
    offsets[node + 1] = at;
  }
  for (uint32_t iteration = 1; iteration <= iterations; ++iteration) {
    next.assign(count, (1.0 - damping) / n);
    for (NodeId node = 0; node < count; ++node) {
      const uint32_t degree = offsets[node + 1] - offsets[node];
      // A node without outgoing edges passes its score on to no node in this round.
      if (degree == 0) continue;
      // For example, score 0.3, degree 3 and damping 0.85 give each target 0.3 / 3 * 0.85 = 0.085.
      const double share = scores[node] / static_cast<double>(degree) * damping;
      for (uint32_t at = offsets[node]; at < offsets[node + 1]; ++at) next[targets[at]] += share;
    }
    double change = 0.0;
    for (NodeId node = 0; node < count; ++node) {
      const double diff = std::fabs(next[node] - scores[node]);
      if (diff > change) change = diff;  // false for NaN, which is skipped
    }
    // The swap comes before the convergence test, so the scores kept are those of the latest round
    // even when it stops early.
    scores.swap(next);
    if (change < kConvergence) {
      if (log::enabled(log::Level::Debug)) {
        log::emit(log::Level::Debug, kTarget, "PageRank converged early",
                  {{"iterations_used", std::to_string(iteration)},
                   {"max_delta", fmt::format("{}", change)}});
      }
      break;
    }
  }
  graph.pagerank = std::move(scores);
}

}  // namespace tw::centrality
