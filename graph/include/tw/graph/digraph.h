// Digraph: the directed multigraph under `CodeGraph`, with 32-bit node and edge numbers. Nodes and
// edges are added once, then `finish` lays out each node's outgoing and incoming edge lists with
// the edge added last first. Parallel edges are kept; an edge from a node to itself is refused.
// Read-only after `finish`; move-only like its owner.
#pragma once

#include "tw/core/types.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tw {

using NodeId = uint32_t;
using EdgeId = uint32_t;
/// The reserved largest value: no node (and the most nodes or edges a graph can hold).
inline constexpr uint32_t kNoNode = std::numeric_limits<uint32_t>::max();

class Digraph {
 public:
  uint32_t node_count() const { return node_count_; }
  uint32_t edge_count() const { return static_cast<uint32_t>(sources_.size()); }
  NodeId source(EdgeId edge) const { return sources_[edge]; }
  NodeId target(EdgeId edge) const { return targets_[edge]; }
  EdgeKind kind(EdgeId edge) const { return static_cast<EdgeKind>(kinds_[edge]); }

  /// The node's outgoing and incoming edges, the edge added last first (after `finish`).
  std::span<const EdgeId> out_edges(NodeId node) const {
    return {out_.data() + out_offsets_[node], out_offsets_[node + 1] - out_offsets_[node]};
  }
  std::span<const EdgeId> in_edges(NodeId node) const {
    return {in_.data() + in_offsets_[node], in_offsets_[node + 1] - in_offsets_[node]};
  }
  uint32_t out_degree(NodeId node) const { return out_offsets_[node + 1] - out_offsets_[node]; }
  uint32_t in_degree(NodeId node) const { return in_offsets_[node + 1] - in_offsets_[node]; }

  // Building. Both fail (kNoNode) only when the 32-bit numbers are used up.
  NodeId add_node();
  EdgeId add_edge(NodeId source, NodeId target, EdgeKind kind);
  void reserve_edges(size_t count);
  /// Lays out the edge lists; call once, after the last `add_edge`.
  void finish();

 private:
  uint32_t node_count_ = 0;
  std::vector<NodeId> sources_;
  std::vector<NodeId> targets_;
  std::vector<uint8_t> kinds_;
  std::vector<uint32_t> out_offsets_ = {0};
  std::vector<uint32_t> in_offsets_ = {0};
  std::vector<EdgeId> out_;
  std::vector<EdgeId> in_;
};

/// Tarjan's strongly connected components with at least `min_size` members, iterative. A
/// component comes before every component that has an edge into it; members in discovery order.
std::vector<std::vector<NodeId>> strongly_connected_components(const Digraph& graph,
                                                               size_t min_size);

}  // namespace tw
