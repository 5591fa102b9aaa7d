// The ranked graph every answer reads: the graph of a symbol table with PageRank run for the
// configured iterations and damping. The one place the graph is built and ranked; the result is
// owned by the caller and used on its thread.
#pragma once

#include "tw/core/config.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>

namespace tw {

/// How long each step took, for the caller's log.
struct RankingTimes {
  uint64_t build_ms = 0;
  uint64_t pagerank_ms = 0;
};

/// The graph of `rows` with PageRank run for at most `config.pagerank_iterations` rounds (a count
/// past the largest 32-bit value runs that many, never wrapping) with `config.pagerank_damping`.
/// `times`, when given, receives the time of each step.
CodeGraph load_ranked_graph(const SymbolTable& rows, const Config& config,
                            RankingTimes* times = nullptr);

}  // namespace tw
