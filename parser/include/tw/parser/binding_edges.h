// Cross-layer binding edges: every match of a project binding's pattern in a file's text becomes
// an edge from "<stem>::L<line>" to the binding's target template filled with the match's groups.
// Never fails; thread-safe (compiled bindings are immutable).
#pragma once

#include "tw/core/rules.h"
#include "tw/core/types.h"

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tw::edge_extractor {

/// Most binding edges of one file, all bindings together: far above real use.
inline constexpr size_t kMaxBindingEdges = 100000;
/// Longest filled target of a binding edge, in bytes: far above any qualified name.
inline constexpr size_t kMaxBindingTargetBytes = 1024;

/// Bounds on the matching of one file: a pattern that matches at most positions, or one that
/// takes quadratic time on a long line, must not hold an index run.
struct BindingLimits {
  /// Matching stops at this time; the default never stops.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  /// Most edges of all bindings together in the file (for `count_binding_matches`, most
  /// matches of the one binding counted).
  size_t max_edges = kMaxBindingEdges;
  /// Longest filled target; a match whose target would be longer makes no edge.
  size_t max_target_bytes = kMaxBindingTargetBytes;
};

/// The binding edges of one file, binding by binding, each binding's matches in text order.
/// Matches are the successive non-overlapping leftmost matches over the whole text (they may span
/// lines); the source line counts line feeds before the match, from 1. In `target_fqn`, "$N"
/// (N the longest digit run naming an existing group) stands for that group's text when the group
/// took part; "$0", "${1}" and placeholders of absent groups stay as written. Empty matches make
/// no edge; a binding that matched empty text logs one WARN for the file, and so does one whose
/// filled targets ran past `max_target_bytes` (no edge for those). Edges carry no span.
/// Past the deadline or the file's edge cap, the rest of the file's matches are skipped with one
/// WARN; the edges made until then are kept.
std::vector<CodeEdge> extract_binding_edges(std::string_view content, std::string_view path,
                                            std::string_view stem,
                                            const std::vector<CompiledBinding>& bindings,
                                            const BindingLimits& limits = {});

/// The number of successive non-overlapping leftmost matches of one binding in a text (empty
/// matches included, the search then going on one character further), within the limits of the
/// binding edges: `max_edges` caps the count and the deadline stops it.
struct MatchCount {
  size_t matches = 0;
  /// The deadline or the cap stopped the count before the end of the text.
  bool cut_short = false;
};
MatchCount count_binding_matches(std::string_view content, const CompiledBinding& binding,
                                 const BindingLimits& limits = {});

}  // namespace tw::edge_extractor
