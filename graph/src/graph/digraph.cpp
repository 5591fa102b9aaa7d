/*
 * Stores a directed graph as three parallel arrays of edge sources, targets and kinds, appended
 * one edge at a time. `finish` then lays them out into per-node out and in lists. Nodes are only
 * counted, and the lists are read correctly only after `finish`.
 */
#include "tw/graph/digraph.h"

#include "tw/core/check.h"

namespace tw {

NodeId Digraph::add_node() {
  // Once the count reaches kNoNode, no further node is given out, so kNoNode never names a real
  // node.
  if (node_count_ == kNoNode) return kNoNode;
  return node_count_++;
}

EdgeId Digraph::add_edge(NodeId source, NodeId target, EdgeKind kind) {
  TW_CHECK(source != target && source < node_count_ && target < node_count_,
           "edge ends must be two different nodes of the graph");
  // Edge numbers stop short of kNoNode for the same reason that node numbers do.
  if (sources_.size() == kNoNode) return kNoNode;
  sources_.push_back(source);
  targets_.push_back(target);
  kinds_.push_back(static_cast<uint8_t>(kind));
  return static_cast<EdgeId>(sources_.size() - 1);
}

void Digraph::reserve_edges(size_t count) {
  sources_.reserve(count);
  targets_.reserve(count);
  kinds_.reserve(count);
}

namespace {

// Counting sort of the edges by one end, each node's slice filled from its end so that the edge
// added last comes first.
void lay_out(uint32_t node_count, const std::vector<NodeId>& ends, std::vector<uint32_t>& offsets,
             std::vector<EdgeId>& lists) {
  offsets.assign(size_t{node_count} + 1, 0);
  for (NodeId end : ends) ++offsets[end + 1];
  for (size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
  lists.assign(ends.size(), 0);
  std::vector<uint32_t> fill(offsets.begin() + 1, offsets.end());
  // Example: ends {1,0,1} with 2 nodes give offsets {0,1,3} and fill {1,3}. Edge 0 goes to slot 2,
  // edge 1 to slot 0 and edge 2 to slot 1, so node 1 lists edge 2 before edge 0.
  for (EdgeId edge = 0; edge < ends.size(); ++edge) lists[--fill[ends[edge]]] = edge;
}

}  // namespace

void Digraph::finish() {
  lay_out(node_count_, sources_, out_offsets_, out_);
  lay_out(node_count_, targets_, in_offsets_, in_);
}

}  // namespace tw
