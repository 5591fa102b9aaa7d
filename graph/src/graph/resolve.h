// Resolution of the names at the two ends of a stored edge to graph nodes, through the FQN map
// and the short-name index only. A short name with more than a few candidates gets its
// candidates entered, on first use, in two hash tables: by the FQN's first segment (the file-stem
// choice) and by every text that follows a "::" in the FQN (the last-segment suffix choice), each
// keeping the first candidate in list order, so that a name with thousands of candidates costs
// one lookup per edge instead of a walk.
#pragma once

#include "tw/graph/graph.h"
#include "tw/graph/text_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::graph_detail {

/// The stem of a source file: its last path component without the last extension ("graph" for
/// "src/graph.rs"); empty for a path without a last component or a stem that is not UTF-8.
std::string_view source_stem(std::string_view path);

/// The path of the file an edge was seen in, fetched on first use: only a short name with several
/// candidates needs it, so a reader can leave it unread for most edges.
class LazyPath {
 public:
  explicit LazyPath(std::string_view path) : value_(path) {}
  explicit LazyPath(std::function<std::string_view()> fetch) : fetch_(std::move(fetch)) {}
  std::string_view get() {
    used_ = true;
    if (!value_) value_ = fetch_();
    return *value_;
  }
  /// Whether a resolution asked for the path, that is, whether its answer depends on the file.
  bool used() const { return used_; }

 private:
  std::function<std::string_view()> fetch_;
  std::optional<std::string_view> value_;
  bool used_ = false;
};

class Resolver {
 public:
  explicit Resolver(const CodeGraph& graph) : graph_(graph) {}
  /// The graph node `name` stands for in an edge seen in `source_path`, or kNoNode.
  NodeId resolve(std::string_view name, LazyPath& source_path);

 private:
  /// A short name's candidates: positions [begin, end) of the graph's name list array.
  struct Slice {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t size() const { return end - begin; }
  };
  NodeId by_short_name(Slice candidates, std::string_view name, LazyPath& source_path);
  NodeId by_last_segment(std::string_view name, LazyPath& source_path);
  /// The first candidate whose file lies in the module that the name's first segment names
  /// (a folder ending in it, or a file with it as stem).
  NodeId in_module(Slice candidates, std::string_view name);
  /// The first candidate whose file defines a symbol named `owner`.
  NodeId beside_owner(Slice candidates, std::string_view owner);
  /// The candidate in the file at `path` when it is the only one there.
  NodeId only_in_file(Slice candidates, std::string_view path);
  /// Whether `module` ("compress/gzip", "errors") is a folder suffix or a file stem of the graph.
  bool names_module(std::string_view module);
  NodeId first_in_file(Slice candidates, std::string_view stem);
  NodeId first_with_suffix(Slice candidates, std::string_view name);
  NodeId candidate(uint32_t position) const { return graph_.name_nodes_[position]; }
  std::string_view candidate_fqn(uint32_t position) const {
    return graph_.fqn_of(candidate(position));
  }
  /// Marks the slice as entered in `done`; true when it was not yet.
  bool enter_once(std::vector<uint8_t>& done, Slice candidates);

  const CodeGraph& graph_;
  IdTable by_segment_;  // position of the first candidate of a slice with a given first segment
  IdTable by_suffix_;   // position of the first candidate of a slice with a given "::" suffix
  std::vector<uint8_t> segment_done_;  // by slice begin
  std::vector<uint8_t> suffix_done_;
  std::vector<uint8_t> file_done_;
  // (slice begin << 32 | file number) → the slice's only candidate in that file, or kNoNode.
  std::unordered_map<uint64_t, NodeId> by_file_;
  std::unordered_set<std::string_view> modules_;  // filled on first use
  bool modules_done_ = false;
  // The file-independent answers of `by_last_segment`, by name.
  std::unordered_map<std::string, NodeId> qualified_;
};

}  // namespace tw::graph_detail
