// The stored index of a repository loaded for the graph reports: the symbol table and the code
// graph with PageRank, built as the server builds them at start-up. Opening never creates the
// index or its folder. Lives for one command run on the main thread.
#pragma once

#include "tw/core/config.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/mcp/cli.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include "index_chain.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::cli {

struct LoadedIndex {
  Config config;
  Database db;
  int64_t repo_id = 0;
  /// Every stored symbol of the repository, by FQN (the store's order).
  SymbolTable symbols;
  /// The graph over the stored symbols and relations, PageRank computed.
  CodeGraph graph;
};

/// The loaded index; "No index found. Run 'tarn-wick-mcp index' first." as the error when nothing
/// stands where index.db would be. Storage failures come back unchanged.
Result<LoadedIndex, CliError> open_db_and_graph(const std::string& root_arg);

/// The error of a failed storage read, as the command line prints it.
template <class T>
Result<T, CliError> from_db(Result<T, DbError> result) {
  if (!result) return fail(from_db_error(result.error()));
  return std::move(*result);
}

/// One FQN of the graph with its PageRank score.
struct RankedFqn {
  NodeId node = 0;
  std::string_view fqn;
  double score = 0.0;
};

/// Every FQN once (its `node_index` entry): highest score first, equal scores by FQN.
std::vector<RankedFqn> ranked_fqns(const CodeGraph& graph);

}  // namespace tw::cli
