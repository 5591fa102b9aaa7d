// GraphBuilder: makes a `CodeGraph` from nodes and then edges given one at a time as views, so
// that a caller streaming rows from the store needs no record copies. Every node must come
// before the first edge. Used by `CodeGraph::build` and `SymbolTable::build`.
#pragma once

#include "tw/graph/graph.h"

#include "graph/resolve.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

class GraphBuilder {
 public:
  GraphBuilder();
  void reserve(size_t nodes, size_t edges);
  /// A node and the root-relative path of its file (empty when not known): resolution prefers a
  /// candidate in the caller's own file and finds module-qualified names by their folder.
  void add_node(std::string_view fqn, std::string_view name, std::string_view file_path = {});
  /// The same with the number `add_file` gave the node's file (IdTable::kNone when not known),
  /// for a caller that knows which nodes share a file and so looks each path up once.
  void add_node_in_file(std::string_view fqn, std::string_view name, uint32_t file);
  uint32_t add_file(std::string_view path) { return file_number(path); }
  /// The number of a file some node lies in (IdTable::kNone for any other), once nodes are in.
  uint32_t find_file(std::string_view path) const;
  void add_edge(std::string_view source, std::string_view target, EdgeKind kind,
                std::string_view file_path);
  void add_edge(std::string_view source, std::string_view target, EdgeKind kind,
                graph_detail::LazyPath& file_path);
  /// For a caller that resolves each distinct text once (see `SymbolTable::build`): the graph node
  /// an edge end stands for, as `add_edge` resolves it, and an edge between resolved ends.
  NodeId resolve(std::string_view name, graph_detail::LazyPath& file_path);
  void add_resolved_edge(NodeId from, NodeId to, EdgeKind kind);
  /// Notes an edge whose source resolved to no symbol: when the source is a file's top level,
  /// its target (resolved here) counts as used.
  void add_unsourced_edge(std::string_view source, std::string_view target,
                          graph_detail::LazyPath& file_path);
  /// The answer of `resolve` for a name it marked as resolved by the edge's file alone
  /// (`LazyPath::same_file`), in the file numbered `file`.
  NodeId only_in_file(graph_detail::Slice candidates, uint32_t file);
  CodeGraph finish();

 private:
  void end_nodes();
  uint32_t name_number(std::string_view name, std::string_view fqn_tail);
  uint32_t file_number(std::string_view path);

  CodeGraph graph_;
  bool nodes_done_ = false;
  std::vector<std::pair<uint32_t, NodeId>> listings_;  // (name number, node), in node order
  std::unique_ptr<graph_detail::Resolver> resolver_;
  // Stored edges come grouped by source: the last source text that named a node exactly.
  std::string last_source_;
  NodeId last_source_node_ = kNoNode;
};

}  // namespace tw
