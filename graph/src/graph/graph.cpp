/*
 * Builds a `CodeGraph` through `GraphBuilder`, with every node before any edge, and answers
 * queries on it. Exact FQNs are looked up through a hash table, and short names are looked up as a
 * slice of a name list. Neighbour lists are read from the digraph's edge lists. Also finds the
 * files that a set of symbols reaches at one and at two hops. Name resolution goes through a
 * `Resolver` made for that one call.
 */
#include "tw/graph/graph.h"

#include "tw/graph/symbol_table.h"

#include "graph/builder.h"
#include "graph/resolve.h"

#include <algorithm>
#include <unordered_set>

namespace tw {

CodeGraph CodeGraph::build(const std::vector<CodeNode>& nodes, const std::vector<CodeEdge>& edges) {
  GraphBuilder builder;
  builder.reserve(nodes.size(), edges.size());
  // Nodes go in first because the builder resolves each edge's ends against the nodes it already
  // holds.
  for (const CodeNode& node : nodes) builder.add_node(node.fqn.text, node.name, node.file_path);
  for (const CodeEdge& edge : edges) {
    builder.add_edge(edge.source.text, edge.target.text, edge.kind, edge.file_path);
  }
  return builder.finish();
}

FQN CodeGraph::resolve_fqn(std::string_view name, std::string_view source_path) const {
  graph_detail::Resolver resolver(*this);
  graph_detail::LazyPath path(source_path);
  // `once` is true because this resolver serves one name and is then dropped, so caching its
  // answer would be wasted.
  const NodeId node = resolver.resolve(name, path, /*once=*/true);
  // A name that resolves to no node comes back as given, not as an error.
  return FQN(node == kNoNode ? name : fqn_of(node));
}

std::optional<NodeId> CodeGraph::node_index(std::string_view fqn) const {
  const NodeId node = find_node(fqn, graph_detail::IdTable::hash_text(fqn));
  if (node == kNoNode) return std::nullopt;
  return node;
}

NodeId CodeGraph::find_node(std::string_view fqn, uint32_t hash) const {
  // The hash only picks table slots; the lambda compares the stored FQN, so colliding hashes still
  // give the right node or kNoNode.
  return fqn_table_.find_hashed(hash, [&](uint32_t id) { return node_fqn[id] == fqn; });
}

std::pair<uint32_t, uint32_t> CodeGraph::name_slice(std::string_view short_name,
                                                    uint32_t hash) const {
  const uint32_t name =
      name_table_.find_hashed(hash, [&](uint32_t id) { return names_[id] == short_name; });
  // An unknown short name gives the empty slice {0, 0}. A known one gives the positions of its
  // candidates in `name_nodes_`.
  if (name == graph_detail::IdTable::kNone) return {0, 0};
  return {name_offsets_[name], name_offsets_[name + 1]};
}

std::span<const NodeId> CodeGraph::name_index(std::string_view short_name) const {
  const auto [begin, end] = name_slice(short_name);
  return {name_nodes_.data() + begin, end - begin};
}

std::vector<FQN> CodeGraph::to_fqns(NodeId node, bool out, bool in) const {
  std::vector<FQN> result;
  if (out) {
    for (EdgeId edge : digraph.out_edges(node)) result.emplace_back(fqn_of(digraph.target(edge)));
  }
  // When both directions are asked for, out-edge targets come before in-edge sources. A node
  // joined both ways is then listed twice.
  if (in) {
    for (EdgeId edge : digraph.in_edges(node)) result.emplace_back(fqn_of(digraph.source(edge)));
  }
  return result;
}

std::vector<FQN> CodeGraph::incoming(std::string_view fqn) const {
  const auto node = node_index(fqn);
  return node ? to_fqns(*node, false, true) : std::vector<FQN>{};
}

std::vector<FQN> CodeGraph::outgoing(std::string_view fqn) const {
  const auto node = node_index(fqn);
  return node ? to_fqns(*node, true, false) : std::vector<FQN>{};
}

std::vector<FQN> CodeGraph::neighbors(std::string_view fqn) const {
  const auto node = node_index(fqn);
  return node ? to_fqns(*node, true, true) : std::vector<FQN>{};
}

namespace {

// Paths in the order first added, each once.
class PathList {
 public:
  bool contains(std::string_view path) const { return seen_.contains(path); }
  void add(std::string_view path) {
    // `seen_` keeps views of the text passed in, not of `paths_`, so every path given must stay
    // alive while the list is in use.
    if (seen_.insert(path).second) paths_.emplace_back(path);
  }
  std::vector<std::string> take() { return std::move(paths_); }

 private:
  std::unordered_set<std::string_view> seen_;
  std::vector<std::string> paths_;
};

}  // namespace

FileDependencies CodeGraph::file_dependencies(std::span<const Symbol* const> from,
                                              const SymbolTable& symbols) const {
  // The files of the starting symbols count as the caller's own and are never reported.
  if (from.empty()) return {};
  std::unordered_set<std::string_view> own;
  for (const Symbol* symbol : from) own.insert(symbol->file_path);

  // A node yields a path only when the symbol table knows it and it lies outside the own files.
  const auto foreign_file = [&](NodeId node) -> std::optional<std::string_view> {
    const Symbol* found = symbols.find(fqn_of(node));
    if (found == nullptr || own.contains(found->file_path)) return std::nullopt;
    return found->file_path;
  };
  PathList direct;
  std::vector<NodeId> first_hop;
  std::unordered_set<NodeId> seen;
  for (const Symbol* symbol : from) {
    const auto start = node_index(symbol->fqn);
    if (!start) continue;
    for (EdgeId edge : digraph.out_edges(*start)) {
      const NodeId to = digraph.target(edge);
      // Each distinct first-hop node is kept once for the second hop, including nodes in own
      // files, whose onward edges still count.
      if (seen.insert(to).second) first_hop.push_back(to);
      if (auto path = foreign_file(to)) direct.add(*path);
    }
  }
  PathList indirect;
  for (NodeId hop : first_hop) {
    for (EdgeId edge : digraph.out_edges(hop)) {
      auto path = foreign_file(digraph.target(edge));
      // Example: A in f1 calls B in f2, and B calls C in f3 and D in f2. Direct is {f2} and
      // indirect is {f3}; f2 is not repeated.
      if (path && !direct.contains(*path)) indirect.add(*path);
    }
  }
  return {direct.take(), indirect.take()};
}

std::vector<std::vector<FQN>> CodeGraph::find_cycles() const {
  std::vector<std::vector<FQN>> result;
  result.reserve(cycles.size());
  for (const auto& cycle : cycles) {
    auto& members = result.emplace_back();
    for (NodeId node : cycle) members.emplace_back(fqn_of(node));
  }
  return result;
}

}  // namespace tw

namespace tw {

bool CodeGraph::is_used_at_file_level(NodeId node) const {
  // The binary search holds only while `used_at_file_level` is sorted ascending.
  return std::binary_search(used_at_file_level.begin(), used_at_file_level.end(), node);
}

}  // namespace tw
