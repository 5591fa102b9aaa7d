// Resolution of the names at the two ends of a stored edge to graph nodes, through the FQN map
// and the short-name index only. Names with many candidates get a per-name map from an FQN's
// first segment to its first candidate, built on first use, so that the file-stem choice costs
// one lookup per (name, stem) pair instead of a walk over thousands of candidates.
#pragma once

#include "tw/graph/graph.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tw::graph_detail {

/// The stem of a source file: its last path component without the last extension ("graph" for
/// "src/graph.rs"); empty for a path without a last component or a stem that is not UTF-8.
std::string_view source_stem(std::string_view path);

class Resolver {
 public:
  explicit Resolver(const CodeGraph& graph) : graph_(graph) {}
  /// The graph node `name` stands for in an edge seen in `source_path`, or kNoNode.
  NodeId resolve(std::string_view name, std::string_view source_path);

 private:
  NodeId by_short_name(std::span<const NodeId> candidates, std::string_view name,
                       std::string_view source_path);
  NodeId by_last_segment(std::string_view name);
  NodeId first_in_file(std::span<const NodeId> candidates, std::string_view stem);

  const CodeGraph& graph_;
  // Keyed by the candidate list's address: one map per short name.
  std::unordered_map<const NodeId*, std::unordered_map<std::string_view, NodeId>> by_segment_;
  std::unordered_map<std::string, NodeId> last_segment_memo_;
};

}  // namespace tw::graph_detail
