/*
 * Builds the server's graph from the symbol table, then runs PageRank with the configured
 * iterations (clamped to `uint32_t`) and damping. It logs the node and edge counts and the time
 * each of the two phases took.
 */
#include "ranked_graph.h"

#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/core/saturate.h"
#include "tw/graph/centrality.h"

#include "log_target.h"

#include <chrono>

namespace tw::mcp {

CodeGraph ranked_graph(const SymbolTable& rows, const Config& config) {
  const auto started = std::chrono::steady_clock::now();
  CodeGraph graph = rows.build();
  const auto built = std::chrono::steady_clock::now();
  centrality::compute_pagerank(graph, saturate_cast<uint32_t>(config.pagerank_iterations),
                               config.pagerank_damping);
  log::info(kServerTarget, "Graph: {} nodes, {} edges; built in {}ms, PageRank in {}ms",
            rows.node_count(), rows.edge_count(), elapsed_ms(started, built), elapsed_ms(built));
  return graph;
}

}  // namespace tw::mcp
