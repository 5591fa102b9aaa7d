// Cross-layer binding edges: every match of a project binding's pattern in a file's text becomes
// an edge from "<stem>::L<line>" to the binding's target template filled with the match's groups.
// Never fails; thread-safe (compiled bindings are immutable).
#pragma once

#include <string_view>
#include <vector>

#include "tw/core/rules.h"
#include "tw/core/types.h"

namespace tw::edge_extractor {

/// The binding edges of one file, binding by binding, each binding's matches in text order.
std::vector<CodeEdge> extract_binding_edges(std::string_view content, std::string_view path,
                                            std::string_view stem,
                                            const std::vector<CompiledBinding>& bindings);

}  // namespace tw::edge_extractor
