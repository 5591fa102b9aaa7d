/*
 * Finds the symbols that depend on a set of changed symbols by walking incoming edges backwards,
 * breadth first, from each changed symbol in turn, up to max_depth edges away. The `best` depths
 * are shared across all starting symbols, so a node already reached by a shorter walk is not
 * expanded again. Each affected FQN gets a level from the depth at which it was first found.
 */
#include "tw/core/log.h"
#include "tw/graph/impact.h"

#include "log_targets.h"

#include <deque>
#include <string>

namespace tw::impact {
namespace {

constexpr std::string_view kTarget = log_targets::graph::kImpact;

// Clamps to 0, 1 or 2. It is called with the parent's depth, so a direct caller (depth 1) gets 0,
// a caller's caller gets 1, and anything deeper gets 2.
uint8_t level_for(uint64_t depth) { return static_cast<uint8_t>(depth < 2 ? depth : 2); }

}  // namespace

BlastRadius compute_blast_radius(const CodeGraph& graph, std::span<const FQN> changed,
                                 uint64_t max_depth) {
  BlastRadius result;
  if (changed.empty() || graph.node_index_size() == 0) return result;
  const Digraph& digraph = graph.digraph;
  // Fewest edges from any changed symbol walked so far; kUnreached before the first visit.
  constexpr uint64_t kUnreached = UINT64_MAX;
  std::vector<uint64_t> best(digraph.node_count(), kUnreached);
  struct Entry {
    NodeId node;
    uint64_t depth;
  };
  std::deque<Entry> queue;
  for (const FQN& fqn : changed) {
    const auto start = graph.node_index(fqn.text);
    if (!start) continue;
    // A changed symbol counts as affected at level 0 and restarts at depth 0, even if an earlier
    // start reached it.
    result.affected[fqn] = 0;
    best[*start] = 0;
    queue.push_back({*start, 0});
    while (!queue.empty()) {
      const Entry entry = queue.front();
      queue.pop_front();
      // Skips stale entries that were queued before a shorter depth was found. Nodes at max_depth
      // are recorded but never expanded.
      if (entry.depth >= max_depth || entry.depth > best[entry.node]) continue;
      for (EdgeId edge : digraph.in_edges(entry.node)) {
        const NodeId source = digraph.source(edge);
        const uint64_t depth = entry.depth + 1;  // below max_depth, so no overflow
        // Only a strictly shorter depth re-queues a node. Its level stays as set at the first
        // visit, because emplace keeps an existing key.
        if (depth >= best[source]) continue;
        const bool first_visit = best[source] == kUnreached;
        best[source] = depth;
        if (first_visit) {
          result.affected.emplace(FQN(graph.fqn_of(source)), level_for(entry.depth));
          // The count includes the changed symbols themselves. The walk stops early, so later
          // starting symbols are never walked.
          if (result.affected.size() >= kMaxAffected) {
            log::emit(log::Level::Warn, kTarget,
                      "Blast radius computation hit max_affected limit, results are truncated",
                      {{"max_affected", std::to_string(kMaxAffected)}});
            result.total_affected = result.affected.size();
            return result;
          }
        }
        queue.push_back({source, depth});
      }
    }
  }
  result.total_affected = result.affected.size();
  return result;
}

}  // namespace tw::impact
