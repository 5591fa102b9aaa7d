// Tallies shown by the statistics tools: names with their counts, largest first and ties by name,
// so that equal counts always print in the same order; a symbol's line count. Pure functions, any
// thread.
#pragma once

#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tw::mcp::stats {

/// The entries of `counts`, highest count first, ties by name (bytes).
std::vector<std::pair<std::string, uint64_t>> by_count(
    const std::map<std::string, uint64_t>& counts);

/// A symbol's lines: end row minus start row plus one; 1 when the end lies before the start.
uint64_t span_lines(const Symbol& symbol);

}  // namespace tw::mcp::stats
