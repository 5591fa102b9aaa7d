/*
 * Builds the ranked graph from the kept rows and logs its node and edge counts, with the time
 * spent building it and running PageRank.
 */
#include "ranked_graph.h"

#include "tw/core/log.h"
#include "tw/graph/ranked_graph.h"

#include "log_target.h"

namespace tw::mcp {

CodeGraph ranked_graph(const SymbolTable& rows, const Config& config) {
  RankingTimes times;
  CodeGraph graph = load_ranked_graph(rows, config, &times);
  log::info(kServerTarget, "Graph: {} nodes, {} edges; built in {}ms, PageRank in {}ms",
            rows.node_count(), rows.edge_count(), times.build_ms, times.pagerank_ms);
  return graph;
}

}  // namespace tw::mcp
