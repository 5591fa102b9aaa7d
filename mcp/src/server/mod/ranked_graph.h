// The server's graph: every stored node and edge of the repository, with PageRank computed with
// the configured iterations and damping. Built at start and after each re-index.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>

namespace tw::mcp {

Result<CodeGraph, DbError> load_ranked_graph(Database& db, int64_t repo_id, const Config& config);

}  // namespace tw::mcp
