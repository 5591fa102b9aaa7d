// PageRank over the graph's edges, each edge of weight 1 (parallel edges count once each). Nodes
// without outgoing edges pass nothing on, so the scores may sum to less than 1. Runs on the
// graph's owning thread and replaces `CodeGraph::pagerank` whole.
#pragma once

#include "tw/graph/graph.h"

#include <cstdint>

namespace tw::centrality {

/// At most `iterations` rounds, stopping once no score moves by 1e-6 or more; an empty graph is
/// left as it is. `damping` is used as given.
void compute_pagerank(CodeGraph& graph, uint32_t iterations, double damping);

}  // namespace tw::centrality
