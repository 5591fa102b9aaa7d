// Blast radius: the symbols that depend, directly or through others, on a set of changed
// symbols, found by walking edges backwards, each graded by distance. Reads the graph only.
#pragma once

#include "tw/graph/graph.h"

#include <cstdint>
#include <map>
#include <span>

namespace tw::impact {

/// The most dependents a blast radius collects before it stops.
inline constexpr size_t kMaxAffected = 500;

struct BlastRadius {
  /// Symbol → level: 0 for a changed symbol or a direct dependent, 1 two edges away, 2 further.
  std::map<FQN, uint8_t> affected;
  size_t total_affected = 0;
  friend bool operator==(const BlastRadius&, const BlastRadius&) = default;
};

/// Dependents up to `max_depth` edges from the changed symbols the graph knows. A symbol keeps
/// the level of the walk that reached it first, but is walked on from whichever changed symbol
/// reaches it in fewer edges. Adding the 500th dependent ends the walk with one WARN line.
BlastRadius compute_blast_radius(const CodeGraph& graph, std::span<const FQN> changed,
                                 uint64_t max_depth);

}  // namespace tw::impact
