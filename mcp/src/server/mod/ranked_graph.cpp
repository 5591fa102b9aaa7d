#include "ranked_graph.h"

#include "tw/graph/centrality.h"
#include "tw/graph/load.h"

#include <algorithm>

namespace tw::mcp {

Result<CodeGraph, DbError> load_ranked_graph(Database& db, int64_t repo_id, const Config& config) {
  auto graph = load_graph(db, repo_id);
  if (!graph) return graph;
  const auto iterations =
      static_cast<uint32_t>(std::min<uint64_t>(config.pagerank_iterations, UINT32_MAX));
  centrality::compute_pagerank(*graph, iterations, config.pagerank_damping);
  return graph;
}

}  // namespace tw::mcp
