// The two whole reports of the `navigate` tool: the onboarding path (entry points, core
// architecture, domain modules) and the code audit (smells, dead code, duplication, cycles,
// tribal-knowledge risks, layers). Pure text builders over the symbol table, the graph and the
// project rules; rows are shown as stored, counted from 0.
#pragma once

#include "tw/core/config.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <span>
#include <string>

namespace tw::mcp::navigate {

/// The onboarding report; `layers` are the rules' layers compiled. Groups of equal size come in
/// name order.
std::string onboarding_report(const ProjectRules& rules, const CompiledLayers& layers,
                              const SymbolTable& symbols);

/// The audit report over `symbols` (by FQN, the store's order), the graph built from them and
/// their dead-code listing (`list_dead_code`'s dead list, longest first, and how many dead symbols
/// there are in all).
std::string audit_report(const ProjectRules& rules, const SymbolTable& symbols,
                         const CodeGraph& graph, uint64_t file_count,
                         std::span<const Symbol* const> dead, uint64_t dead_total);

}  // namespace tw::mcp::navigate
