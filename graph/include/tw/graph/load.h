// Reading a repository's graph straight from the index database: only the columns the graph
// needs (a node's FQN and name; an edge's two ends, kind and file), streamed into the builder
// without record copies. The node order is that of `Database::get_all_nodes`.
#pragma once

#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>

namespace tw {

/// The graph of every stored node and edge of the repository, without PageRank.
Result<CodeGraph, DbError> load_graph(Database& db, int64_t repo_id);

}  // namespace tw
