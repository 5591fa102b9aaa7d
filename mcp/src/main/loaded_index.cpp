/*
 * Loads an existing index for the reports: opened without creating anything, its symbol table
 * read, and the ranked graph built from those symbols. A failed read goes through from_read, so
 * damage is reported as the index's. ranked_fqns lists the graph's nodes by PageRank.
 */
#include "loaded_index.h"

#include "tw/core/try.h"
#include "tw/graph/ranked_graph.h"

#include "open_index.h"

#include <algorithm>

namespace tw::cli {

Result<LoadedIndex, CliError> open_db_and_graph(const std::string& root_arg) {
  TW_TRY(opened, open_existing_index(root_arg));
  // The open worked but found no index: the command prints kNoIndex.
  if (!opened) return fail(CliError{std::string(kNoIndex), {}});
  TW_TRY(symbols, from_read(*opened, SymbolTable::read(opened->db, opened->repo_id)));
  CodeGraph graph = load_ranked_graph(symbols, opened->config);
  return LoadedIndex{std::move(opened->config), std::move(opened->db), opened->repo_id,
                     std::move(symbols), std::move(graph)};
}

std::vector<RankedFqn> ranked_fqns(const CodeGraph& graph) {
  std::vector<RankedFqn> ranked;
  // Also bounded by pagerank.size(), so a node without a score is skipped instead of read out of
  // range.
  for (NodeId node = 0; node < graph.node_count() && node < graph.pagerank.size(); ++node) {
    if (!graph.is_indexed(node)) continue;  // a duplicated FQN is listed once
    ranked.push_back(RankedFqn{node, graph.fqn_of(node), graph.pagerank[node]});
  }
  // Ties go by FQN so the order is stable: scores c 0.5, b 0.3, a 0.3 give c, a, b.
  std::sort(ranked.begin(), ranked.end(), [](const RankedFqn& a, const RankedFqn& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.fqn < b.fqn;
  });
  return ranked;
}

}  // namespace tw::cli
