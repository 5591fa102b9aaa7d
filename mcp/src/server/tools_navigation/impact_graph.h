// The impact graph around one symbol: its callers or callees, level by level, and their lines
// in the impact-graph tool's text. Pure functions over the graph and the symbol table.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp::tools_navigation {

/// One symbol reached from the start, with its distance (1 for a direct neighbour).
struct ImpactEntry {
  FQN fqn;
  uint64_t depth = 0;
  friend bool operator==(const ImpactEntry&, const ImpactEntry&) = default;
};

/// Breadth first from `start` along incoming or outgoing edges, at most `max_depth` levels:
/// each reached FQN once, in visiting order (neighbours in the order the graph gives them),
/// never the start itself.
std::vector<ImpactEntry> collect_directed_graph(const CodeGraph& graph, std::string_view start,
                                                uint64_t max_depth, bool incoming);

/// Appends one line per entry, indented two blanks per level and located at the symbol of
/// `symbols` with its FQN; "_None found._" for no entries. Past the blast radius's cap of entries,
/// one line says how many more there are instead.
void format_graph_nodes(std::string& out, const std::vector<ImpactEntry>& entries,
                        const SymbolTable& symbols);

}  // namespace tw::mcp::tools_navigation
