// Walks over the graph: shortest call paths between two symbols, and dead-code candidates
// (symbols nothing refers to, and groups that refer only to each other). Read the graph only.
#pragma once

#include "tw/graph/graph.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tw::traversal {

/// The most queue entries `find_path` expands before it stops.
inline constexpr size_t kMaxNodesVisited = 10000;

/// Call paths from `from` to `to` along edges, shortest first, at most 5 with `find_all` and 1
/// without, each at most `max_depth` + 1 edges long and without a symbol twice. Hitting the
/// expansion cap logs one WARN line and returns the paths found so far.
std::vector<std::vector<FQN>> find_path(const CodeGraph& graph, std::string_view from,
                                        std::string_view to, uint64_t max_depth, bool find_all);

struct UnreachableRequest {
  /// Keep only candidates whose node kind is stored as this word.
  std::optional<std::string_view> kind = std::nullopt;
  /// Skip candidates whose node is exported.
  bool exclude_exported = false;
  /// Skip candidates whose file path contains "test" or "spec" (case matters).
  bool exclude_tests = false;
  /// Stop once the result holds this many entries (tested after each append, so at least one).
  uint64_t limit = 0;
};

/// FQNs without an incoming edge, or in a dead cycle (a component of two or more members with no
/// edge from outside), each once, in graph-node order; details come from the first node of
/// `nodes` with that FQN. Candidates the node list does not hold fail any kind filter.
std::vector<FQN> find_unreachable_nodes(const CodeGraph& graph, const UnreachableRequest& request,
                                        const std::vector<CodeNode>& nodes);

}  // namespace tw::traversal
