/*
 * Finds paths between two symbols by breadth-first search over outgoing edges, giving the first
 * path reached, or up to five when all are wanted. Each queue entry carries its whole node path; a
 * node is queued again only when reached by fewer edges than before, and the search returns what
 * it has after kMaxNodesVisited dequeues.
 */
#include "tw/core/log.h"
#include "tw/graph/traversal.h"

#include "log_targets.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

namespace tw::traversal {
namespace {

constexpr std::string_view kTarget = log_targets::graph::kTraversal;

// Clamps at UINT64_MAX, so a max_depth of UINT64_MAX does not wrap to zero and stop every
// extension.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::vector<FQN> to_fqns(const CodeGraph& graph, const std::vector<NodeId>& path) {
  std::vector<FQN> fqns;
  fqns.reserve(path.size());
  for (NodeId node : path) fqns.emplace_back(graph.fqn_of(node));
  return fqns;
}

}  // namespace

std::vector<std::vector<FQN>> find_path(const CodeGraph& graph, std::string_view from,
                                        std::string_view to, uint64_t max_depth, bool find_all) {
  const auto start = graph.node_index(from);
  const auto end = graph.node_index(to);
  if (!start || !end) return {};
  // The same symbol at both ends gives its one-symbol path.
  if (*start == *end) return {{FQN(graph.fqn_of(*start))}};

  const size_t wanted = find_all ? 5 : 1;
  // A path of up to max_depth + 1 symbols is still extended by one edge.
  const uint64_t longest_extended = saturating_add(max_depth, 1);
  std::vector<std::vector<FQN>> results;
  std::unordered_map<NodeId, size_t> best_depth{{*start, 0}};
  std::deque<std::pair<NodeId, std::vector<NodeId>>> queue;
  queue.emplace_back(*start, std::vector<NodeId>{*start});
  size_t taken = 0;
  const Digraph& digraph = graph.digraph;
  while (!queue.empty()) {
    auto [node, path] = std::move(queue.front());
    queue.pop_front();
    if (++taken > kMaxNodesVisited) {
      log::emit(log::Level::Warn, kTarget,
                fmt::format("find_path BFS hit max_nodes_visited limit ({}), stopping early",
                            kMaxNodesVisited),
                {{"from", std::string(from)},
                 {"to", std::string(to)},
                 {"nodes_visited", std::to_string(taken)}});
      return results;
    }
    // With max_depth 2, a path of three symbols is still extended to four; a longer one is
    // dropped.
    if (path.size() > longest_extended) continue;
    for (EdgeId edge : digraph.out_edges(node)) {
      const NodeId next = digraph.target(edge);
      // A node already on the path is skipped, so no path repeats a node.
      if (std::find(path.begin(), path.end(), next) != path.end()) continue;
      std::vector<NodeId> extended = path;
      extended.push_back(next);
      // The end is never queued or recorded in best_depth, so each further path reaching it is
      // counted too.
      if (next == *end) {
        results.push_back(to_fqns(graph, extended));
        if (results.size() >= wanted) return results;
        continue;
      }
      const size_t edges = extended.size() - 1;
      // A node reached again with as many edges or more is not queued.
      auto [best, fresh] = best_depth.try_emplace(next, edges);
      if (!fresh) {
        if (edges >= best->second) continue;
        best->second = edges;
      }
      queue.emplace_back(next, std::move(extended));
    }
  }
  return results;
}

}  // namespace tw::traversal
