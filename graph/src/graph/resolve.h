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

/// Whether the FQN ends with "::" and `name`: Foo::bar ends x::Foo::bar, not xFoo::bar, nor
/// Foo::bar itself.
bool ends_at_segment(std::string_view fqn, std::string_view name);

/// Whether the file lies directly in a folder whose path ends in `module` on whole components
/// ("json" and "encoding/json" both hold "encoding/json/encode.go"): the folder half of
/// `lies_in_module`. False for the empty module.
bool in_module_folder(std::string_view file_path, std::string_view module);

/// The stem of a source file: its last path component without the last extension ("graph" for
/// "src/graph.rs"); empty for a path without a last component or a stem that is not UTF-8.
std::string_view source_stem(std::string_view path);

/// A short name's candidates: positions [begin, end) of the graph's name list array.
struct Slice {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t size() const { return end - begin; }
};

/// The path of the file an edge was seen in, fetched on first use: only a short name with several
/// candidates needs it, so a reader can leave it unread for most edges. A caller that knows the
/// graph's number of the file gives it too, which spares a lookup of the path.
class LazyPath {
 public:
  /// What a fetch gives: the path, and the graph's number of its file when the reader knows it.
  struct Fetched {
    std::string_view path;
    std::optional<uint32_t> file;
  };
  explicit LazyPath(std::string_view path) : value_(path) {}
  LazyPath(std::string_view path, uint32_t file) : value_(path), file_(file) {}
  explicit LazyPath(std::function<Fetched()> fetch) : fetch_(std::move(fetch)) {}
  std::string_view get() {
    used_ = true;
    fetch_once();
    return *value_;
  }
  /// The graph's number of the file (IdTable::kNone for one no node lies in), when known.
  std::optional<uint32_t> file() {
    used_ = true;
    fetch_once();
    return file_;
  }
  /// Whether a resolution asked for the path, that is, whether its answer depends on the file.
  bool used() const { return used_; }
  /// Set by a resolution whose answer is the one candidate of `candidates` in the edge's file:
  /// the same name resolves in any file by `Resolver::only_in_file` with that file alone.
  void set_same_file(Slice candidates) { same_file_ = candidates; }
  std::optional<Slice> same_file() const { return same_file_; }

 private:
  void fetch_once() {
    if (value_) return;
    Fetched fetched = fetch_();
    value_ = fetched.path;
    file_ = fetched.file;
  }

  std::function<Fetched()> fetch_;
  std::optional<std::string_view> value_;
  std::optional<uint32_t> file_;
  std::optional<Slice> same_file_;
  bool used_ = false;
};

class Resolver {
 public:
  explicit Resolver(const CodeGraph& graph) : graph_(graph) {}
  /// The graph node `name` stands for in an edge seen in `source_path`, or kNoNode. A caller that
  /// keeps each distinct name's answer itself says so with `once`: the answer is not kept here.
  NodeId resolve(std::string_view name, LazyPath& source_path, bool once = false);
  /// The candidate in the graph's file number `file` when it is the only one there.
  NodeId only_in_file(Slice candidates, uint32_t file);

 private:
  NodeId by_short_name(Slice candidates, std::string_view name, LazyPath& source_path);
  NodeId by_last_segment(std::string_view name, LazyPath& source_path, bool once);
  /// The candidate in the module a relative module name (".log") names from the edge's file.
  NodeId relative_module_member(Slice candidates, std::string_view name, LazyPath& source_path);
  /// The answer of `by_last_segment` that does not depend on the edge's file.
  NodeId qualified(Slice candidates, std::string_view name, size_t colons);
  /// The first candidate whose file lies in the module that the name's first segment names
  /// (a folder ending in it, or a file with it as stem).
  NodeId in_module(Slice candidates, std::string_view name);
  /// The graph's number of the edge's file: the one given, else that of its path.
  uint32_t file_of(LazyPath& source_path) const;
  NodeId first_in_file(Slice candidates, std::string_view stem);
  NodeId first_with_suffix(Slice candidates, std::string_view name);
  NodeId candidate(uint32_t position) const { return graph_.name_nodes_[position]; }
  /// The file number of a candidate, from a copy laid out like the name list array (filled on
  /// first use), so that walking a slice's files reads memory in order.
  uint32_t candidate_file(uint32_t position);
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
  /// Where a slice's candidates lie: the first candidate's position in a file and how many.
  struct InFile {
    uint32_t file = 0;
    uint32_t first = 0;
    uint32_t count = 0;
  };
  /// The entry of a slice's candidates in `file` (count 0 when none lies there). A short slice
  /// is walked; a longer one is entered on first use.
  InFile in_file(Slice candidates, uint32_t file);
  /// The position of the first candidate in one of `files`; `candidates.end` when none is.
  uint32_t first_in_files(Slice candidates, const std::vector<uint32_t>& files);
  /// Fills the module lists on first use.
  void index_modules();

  // Per slice begin the range of `in_files_` that lists the entered slice's files, ascending
  // (IdTable::kNone for a slice not entered); filled on first use.
  std::vector<std::pair<uint32_t, uint32_t>> file_ranges_;
  std::vector<InFile> in_files_;
  std::vector<uint32_t> candidate_files_;
  bool modules_done_ = false;
  // By text, the files under a folder that ends in it ("c", "b/c", "a/b/c" of "a/b/c/x.go") and
  // the files with it as stem, both ascending: one lookup answers a module name for both.
  struct Module {
    std::string_view text;
    std::vector<uint32_t> in_folder;
    std::vector<uint32_t> by_stem;
  };
  Module& module_entry(std::string_view text);
  const Module* find_module(std::string_view text) const;
  IdTable module_table_;
  std::vector<Module> modules_;
  // The file-independent answers of `by_last_segment`: (name, answer) pairs, found by name.
  IdTable qualified_table_;
  std::vector<std::pair<std::string_view, NodeId>> qualified_;
  TextArena qualified_texts_;
};

}  // namespace tw::graph_detail
