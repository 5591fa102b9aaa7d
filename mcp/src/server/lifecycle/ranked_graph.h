// The server's graph: every stored node and edge of the repository, with PageRank computed with
// the configured iterations and damping. Built at start and after each re-index from the rows the
// server keeps, which a re-index brings in step by reading the changed files' rows alone.
#pragma once

#include "tw/core/config.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

namespace tw::mcp {

CodeGraph ranked_graph(const SymbolTable& rows, const Config& config);

}  // namespace tw::mcp
