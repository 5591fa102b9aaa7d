// CodeGraph: the in-memory dependency graph of one repository, one graph node per stored symbol
// and one directed edge per stored relation whose two ends resolve to two different symbols.
// Keeps each FQN text once (the maps hold node numbers and views into one arena), edge kinds and
// PageRank scores, never symbol records. Built whole by `build` (or `SymbolTable::build`), then
// read-only except for `compute_pagerank`; one thread at a time; move-only. Queries return owned
// lists.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/digraph.h"
#include "tw/graph/text_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

/// Files that a group of symbols depends on: one edge away, and two edges away only.
struct FileDependencies {
  std::vector<std::string> direct;
  std::vector<std::string> indirect;
  friend bool operator==(const FileDependencies&, const FileDependencies&) = default;
};

/// Whether the file at `file_path` lies in the module that the leading part of a qualified name
/// names, by the rule that ties a module-qualified edge end to a symbol: the file is under a
/// folder whose path ends in `module` (whole components: "json" and "encoding/json" both name
/// "encoding/json/encode.go"), or its stem is the module's last piece after "/" or "." ("gzip"
/// of "compress/gzip", "path" of "os.path"). False for the empty module.
bool lies_in_module(std::string_view file_path, std::string_view module);

class GraphBuilder;
class SymbolTable;
struct Symbol;
namespace graph_detail {
class Resolver;
}

class CodeGraph {
 public:
  CodeGraph() = default;
  CodeGraph(CodeGraph&&) noexcept = default;
  CodeGraph& operator=(CodeGraph&&) noexcept = default;
  CodeGraph(const CodeGraph&) = delete;
  CodeGraph& operator=(const CodeGraph&) = delete;

  /// Graph nodes follow `nodes` (duplicates included); edges follow `edges`, their ends resolved
  /// by `resolve_fqn` with the edge's file; unresolved ends and self loops are dropped.
  static CodeGraph build(const std::vector<CodeNode>& nodes, const std::vector<CodeEdge>& edges);

  /// The FQN a name written at one end of an edge seen in `source_path` stands for: the exact
  /// FQN, else a short-name candidate (preferring the file's own symbols), else a candidate
  /// whose FQN ends with "::" + name; at worst the name unchanged.
  FQN resolve_fqn(std::string_view name, std::string_view source_path) const;

  // Queries, one entry per edge, the edge added last first; an unknown FQN gives an empty list.
  std::vector<FQN> incoming(std::string_view fqn) const;
  std::vector<FQN> outgoing(std::string_view fqn) const;
  /// `outgoing` followed by `incoming`.
  std::vector<FQN> neighbors(std::string_view fqn) const;
  /// Paths outside the files of `from` that those symbols reach in one hop (direct) or only in
  /// two (indirect), each once, in the order found; `symbols` locates each reached FQN.
  FileDependencies file_dependencies(std::span<const Symbol* const> from,
                                     const SymbolTable& symbols) const;
  /// The strongly connected components of two or more members found at build, a component
  /// before every component with an edge into it.
  std::vector<std::vector<FQN>> find_cycles() const;

  /// The graph node of an FQN: the last node of the build's list with that FQN.
  std::optional<NodeId> node_index(std::string_view fqn) const;
  /// The number of distinct FQNs.
  size_t node_index_size() const { return fqn_table_.size(); }
  /// Whether `node` is the `node_index` entry of its FQN (false for an earlier duplicate).
  bool is_indexed(NodeId node) const { return indexed_[node] != 0; }
  /// The graph nodes listed under a short name, in node-list order: every node under its `name`
  /// and, when it differs, under the text after the last "::" of its FQN. Each entry is the
  /// `node_index` entry of the candidate's FQN, so a duplicated FQN is listed twice.
  std::span<const NodeId> name_index(std::string_view short_name) const;

  uint32_t node_count() const { return digraph.node_count(); }
  std::string_view fqn_of(NodeId node) const { return node_fqn[node]; }

  Digraph digraph;
  /// Graph node → FQN text (a view into the graph's arena).
  std::vector<std::string_view> node_fqn;
  /// Graph node → PageRank score; empty until `compute_pagerank` runs.
  std::vector<double> pagerank;
  /// Strongly connected components of two or more graph nodes, in the order of `find_cycles`.
  std::vector<std::vector<NodeId>> cycles;
  /// The graph nodes that a file's top-level code uses (an edge from "<stem>::__top_level__",
  /// which is no symbol, so no graph edge): used, though no edge reaches them. Sorted, each once.
  std::vector<NodeId> used_at_file_level;
  bool is_used_at_file_level(NodeId node) const;

 private:
  friend class GraphBuilder;
  friend class graph_detail::Resolver;
  std::vector<FQN> to_fqns(NodeId node, bool out, bool in) const;
  /// The first position and the end of a short name's slice of `name_nodes_` (equal when absent).
  std::pair<uint32_t, uint32_t> name_slice(std::string_view short_name) const {
    return name_slice(short_name, graph_detail::IdTable::hash_text(short_name));
  }
  // The two lookups of a name whose hash is known already.
  std::pair<uint32_t, uint32_t> name_slice(std::string_view short_name, uint32_t hash) const;
  NodeId find_node(std::string_view fqn, uint32_t hash) const;

  graph_detail::TextArena arena_;
  graph_detail::IdTable fqn_table_;  // FQN → graph node (the last with that FQN)
  std::vector<uint8_t> indexed_;
  graph_detail::IdTable name_table_;  // short name → name number
  std::vector<std::string_view> names_;
  std::vector<uint32_t> name_offsets_;  // name number → its slice of name_nodes_
  std::vector<NodeId> name_nodes_;
  graph_detail::IdTable file_table_;  // file path → file number
  std::vector<std::string_view> files_;
  std::vector<uint32_t> node_file_;  // graph node → file number (IdTable::kNone when not given)
};

}  // namespace tw
