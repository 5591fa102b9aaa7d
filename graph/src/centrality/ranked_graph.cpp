/*
 * Builds the graph from the table's kept rows and ranks its nodes with PageRank using the
 * configured iteration count and damping. When `times` is given, it reports the milliseconds spent
 * building and ranking.
 */
#include "tw/graph/ranked_graph.h"

#include "tw/core/elapsed.h"
#include "tw/core/saturate.h"
#include "tw/graph/centrality.h"

#include <chrono>

namespace tw {

CodeGraph load_ranked_graph(const SymbolTable& rows, const Config& config, RankingTimes* times) {
  const auto started = std::chrono::steady_clock::now();
  CodeGraph graph = rows.build();
  const auto built = std::chrono::steady_clock::now();
  centrality::compute_pagerank(graph, saturate_cast<uint32_t>(config.pagerank_iterations),
                               config.pagerank_damping);
  if (times != nullptr) *times = RankingTimes{elapsed_ms(started, built), elapsed_ms(built)};
  return graph;
}

}  // namespace tw
