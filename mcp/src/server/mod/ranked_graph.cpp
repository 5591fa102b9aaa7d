#include "ranked_graph.h"

#include "tw/core/log.h"
#include "tw/graph/centrality.h"
#include "tw/graph/load.h"

#include "log_target.h"

#include <algorithm>
#include <chrono>

namespace tw::mcp {
namespace {

uint64_t ms_between(std::chrono::steady_clock::time_point from,
                    std::chrono::steady_clock::time_point to) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

Result<CodeGraph, DbError> load_ranked_graph(Database& db, int64_t repo_id, const Config& config) {
  const auto started = std::chrono::steady_clock::now();
  auto graph = load_graph(db, repo_id);
  if (!graph) return graph;
  const auto loaded = std::chrono::steady_clock::now();
  const auto iterations =
      static_cast<uint32_t>(std::min<uint64_t>(config.pagerank_iterations, UINT32_MAX));
  centrality::compute_pagerank(*graph, iterations, config.pagerank_damping);
  log::info(kServerTarget, "Graph: nodes and edges read and built in {}ms, PageRank in {}ms",
            ms_between(started, loaded), ms_between(loaded, std::chrono::steady_clock::now()));
  return graph;
}

}  // namespace tw::mcp
