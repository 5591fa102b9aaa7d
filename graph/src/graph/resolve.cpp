/*
 * Resolves the text at an edge end to a graph node. An exact FQN is tried first, then the name's
 * short-name candidates. For a qualified name, the candidates of its last segment are then tried,
 * bound by an FQN suffix or by the module its first segment names. Ties among short-name
 * candidates go to one whose FQN begins with the edge file's stem, else to the first in list
 * order. Long candidate lists and module lists are indexed on first use, and answers that do not
 * depend on the file are kept by name unless `once` is set.
 */
#include "graph/resolve.h"

#include "tw/core/log.h"
#include "tw/core/text.h"

#include "log_targets.h"

#include <algorithm>
#include <string>

namespace tw::graph_detail {
namespace {

constexpr std::string_view kTarget = log_targets::graph::kGraph;
// Candidate lists up to this length are walked; longer ones go through the tables.
constexpr uint32_t kWalkLimit = 8;

void trace(std::string_view message, std::string_view name, std::string_view resolved,
           size_t candidates = 0) {
  // Returns before any strings are built when debug output is off. A count of 0 leaves the
  // candidates field out.
  if (!log::enabled(log::Level::Debug)) return;
  if (candidates > 0) {
    log::emit(log::Level::Debug, kTarget, message,
              {{"fqn", std::string(name)},
               {"resolved", std::string(resolved)},
               {"candidates", std::to_string(candidates)}});
  } else {
    log::emit(log::Level::Debug, kTarget, message,
              {{"fqn", std::string(name)}, {"resolved", std::string(resolved)}});
  }
}

// The whole text when it holds no "::".
std::string_view first_segment(std::string_view fqn) { return fqn.substr(0, fqn.find("::")); }

// The FQN is the stem itself or lies under it ("graph::x" for stem "graph", not "graphviz::x").
bool lies_in(std::string_view fqn, std::string_view stem) {
  return fqn.starts_with(stem) &&
         (fqn.size() == stem.size() || fqn.substr(stem.size()).starts_with("::"));
}

uint32_t slice_hash(std::string_view text, uint32_t begin) {
  // Mixing in the slice begin keys the shared tables by slice and text together. Lookups still
  // check that a hit lies in the slice, so a collision cannot give a foreign candidate.
  return IdTable::hash_text(text) ^ (begin * 0x9E3779B1u);
}

}  // namespace

bool ends_at_segment(std::string_view fqn, std::string_view name) {
  // Example: for fqn "x::Foo::bar" and name "Foo::bar", the two characters before the name are
  // "::". For fqn "Foo::bar" itself there is no room for them.
  return fqn.size() >= name.size() + 2 && fqn.ends_with(name) &&
         fqn.substr(fqn.size() - name.size() - 2, 2) == "::";
}

bool in_module_folder(std::string_view file_path, std::string_view module) {
  const size_t slash = file_path.rfind('/');
  if (slash == std::string_view::npos || module.empty()) return false;
  const std::string_view folder = file_path.substr(0, slash);
  // Only the folder that directly holds the file counts. For "encoding/json/encode.go" and "json",
  // folder "encoding/json" ends in "json" after a '/'.
  return folder == module ||
         (folder.ends_with(module) && folder[folder.size() - module.size() - 1] == '/');
}

std::string_view source_stem(std::string_view path) {
  for (;;) {  // "a/b/" and "a/b/." name b
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Also covers "/", whose last component is empty.
  if (name.empty() || name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar". A dot at the start keeps the whole
  // name, so ".bashrc" stays ".bashrc".
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return text::is_valid_utf8(name) ? name : std::string_view{};
}

}  // namespace tw::graph_detail

namespace tw {

bool lies_in_module(std::string_view file_path, std::string_view module) {
  if (module.empty()) return false;
  if (graph_detail::in_module_folder(file_path, module)) return true;
  const size_t piece = module.find_last_of("/.");
  const std::string_view last = piece == std::string_view::npos ? module : module.substr(piece + 1);
  const std::string_view stem = graph_detail::source_stem(file_path);
  // Example: module "os.path" has last piece "path" and matches "x/os/path.py" by stem. Module
  // "compress/gzip" matches "src/compress/gzip/gunzip.go" by folder.
  return !stem.empty() && stem == last;
}

}  // namespace tw

namespace tw::graph_detail {

NodeId Resolver::resolve(std::string_view name, LazyPath& source_path, bool once) {
  const uint32_t hash = IdTable::hash_text(name);
  // An exact FQN always wins over short-name and suffix matches.
  if (const NodeId exact = graph_.find_node(name, hash); exact != kNoNode) return exact;
  const auto [begin, end] = graph_.name_slice(name, hash);
  // `by_short_name` always returns one of the candidates, so a name that is some node's short name
  // never comes back unresolved.
  if (begin != end) return by_short_name({begin, end}, name, source_path);
  const NodeId found = by_last_segment(name, source_path, once);
  if (found == kNoNode && log::enabled(log::Level::Debug)) {
    log::emit(log::Level::Debug, kTarget, "FQN resolution: no match found, using original",
              {{"fqn", std::string(name)}});
  }
  return found;
}

NodeId Resolver::by_short_name(Slice candidates, std::string_view name, LazyPath& source_path) {
  if (candidates.size() == 1) {
    trace("Fuzzy resolution: unique short-name match", name, candidate_fqn(candidates.begin));
    return candidate(candidates.begin);
  }
  // Reading the path here makes the answer depend on the file, as `LazyPath::used` reports. A
  // unique candidate never reads it.
  const NodeId same_file = first_in_file(candidates, source_stem(source_path.get()));
  if (same_file != kNoNode) {
    trace("Fuzzy resolution: same-file match among multiple candidates", name,
          graph_.fqn_of(same_file), candidates.size());
    return same_file;
  }
  trace("Fuzzy resolution: first candidate from multiple matches", name,
        candidate_fqn(candidates.begin), candidates.size());
  return candidate(candidates.begin);
}

bool Resolver::enter_once(std::vector<uint8_t>& done, Slice candidates) {
  // One flag per name-list position, sized on first use. A slice is marked at its begin.
  if (done.empty()) done.resize(graph_.name_nodes_.size(), 0);
  if (done[candidates.begin]) return false;
  done[candidates.begin] = 1;
  return true;
}

NodeId Resolver::first_in_file(Slice candidates, std::string_view stem) {
  // With no stem there is nothing to prefer, so the first candidate is taken.
  if (stem.empty()) return candidate(candidates.begin);
  // A stem holding ':' could match across a "::" under `lies_in`, which a table of first segments
  // cannot answer, so such a stem is walked.
  if (candidates.size() <= kWalkLimit || stem.find(':') != std::string_view::npos) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      if (lies_in(candidate_fqn(at), stem)) return candidate(at);
    }
    return kNoNode;
  }
  const auto in_slice = [&](uint32_t at) { return at >= candidates.begin && at < candidates.end; };
  // For a stem without ':', `lies_in(fqn, stem)` holds just when the FQN's first segment equals
  // the stem. The table therefore gives the walk's answer: the first candidate per segment, kept
  // because a later one finds the entry already set.
  if (enter_once(segment_done_, candidates)) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const std::string_view segment = first_segment(candidate_fqn(at));
      uint32_t& entry =
          by_segment_.slot_hashed(slice_hash(segment, candidates.begin), [&](uint32_t other) {
            return in_slice(other) && first_segment(candidate_fqn(other)) == segment;
          });
      if (entry == IdTable::kNone) entry = at;
    }
  }
  const uint32_t at =
      by_segment_.find_least_hashed(slice_hash(stem, candidates.begin), [&](uint32_t other) {
        return in_slice(other) && first_segment(candidate_fqn(other)) == stem;
      });
  return at == IdTable::kNone ? kNoNode : candidate(at);
}

NodeId Resolver::first_with_suffix(Slice candidates, std::string_view name) {
  if (candidates.size() <= kWalkLimit) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      if (ends_at_segment(candidate_fqn(at), name)) return candidate(at);
    }
    return kNoNode;
  }
  const auto in_slice = [&](uint32_t at) { return at >= candidates.begin && at < candidates.end; };
  if (enter_once(suffix_done_, candidates)) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const std::string_view fqn = candidate_fqn(at);
      // Every text after a "::" is entered, so "a::b::c" is keyed under "b::c" and "c". The cost
      // is one table slot per segment per candidate.
      for (size_t colons = fqn.find("::"); colons != std::string_view::npos;
           colons = fqn.find("::", colons + 1)) {
        const std::string_view suffix = fqn.substr(colons + 2);
        uint32_t& entry =
            by_suffix_.slot_hashed(slice_hash(suffix, candidates.begin), [&](uint32_t other) {
              return in_slice(other) && ends_at_segment(candidate_fqn(other), suffix);
            });
        if (entry == IdTable::kNone) entry = at;
      }
    }
  }
  const uint32_t at =
      by_suffix_.find_least_hashed(slice_hash(name, candidates.begin), [&](uint32_t other) {
        return in_slice(other) && ends_at_segment(candidate_fqn(other), name);
      });
  return at == IdTable::kNone ? kNoNode : candidate(at);
}

// A qualified name ("x::m", "errors::errors::New") binds to a candidate for `m` only where the
// call names its owner: a suffix of the candidate's FQN, or the module its file lies in. An owner
// that is itself a symbol (a type whose method is called) owns the method or nothing, and a
// receiver whose type is unknown ("s.startswith") binds to no namesake at all: another type's
// method of the same name, in the caller's file or beside a symbol named like the receiver, is
// as likely a wrong answer as a right one.
NodeId Resolver::by_last_segment(std::string_view name, LazyPath& source_path, bool once) {
  const size_t colons = name.rfind("::");
  // An unqualified name that matched no short name has nothing left to try.
  if (colons == std::string_view::npos) return kNoNode;
  // The candidates are the nodes whose short name is the last segment: for "x::m", the nodes named
  // "m".
  const auto [begin, end] = graph_.name_slice(name.substr(colons + 2));
  if (begin == end) return kNoNode;
  const Slice candidates{begin, end};
  if (name.starts_with('.')) return relative_module_member(candidates, name, source_path);
  // `qualified` never reads the edge's path, so its answer is the same for every edge and may be
  // cached by name.
  if (once) return qualified(candidates, name, colons);
  const auto name_of = [this](uint32_t id) { return qualified_[id].first; };
  // `entry` points into `qualified_table_`, which `qualified` does not touch, so it can still be
  // written after that call.
  uint32_t& entry = qualified_table_.slot(name, name_of);
  if (entry != IdTable::kNone) return qualified_[entry].second;
  const NodeId found = qualified(candidates, name, colons);
  entry = static_cast<uint32_t>(qualified_.size());
  qualified_.emplace_back(qualified_texts_.store(name), found);
  return found;
}

// A module named relative to the caller's package (Python's `from .log import logger` gives
// ".log::logger::debug"): only the module's own file in the caller's package, never a file of that
// stem elsewhere.
NodeId Resolver::relative_module_member(Slice candidates, std::string_view name,
                                        LazyPath& source_path) {
  // Above this many candidates the walk below is skipped and the name stays unresolved.
  constexpr uint32_t kMostRelativeCandidates = 4096;
  if (candidates.size() > kMostRelativeCandidates) return kNoNode;
  std::string_view module = first_segment(name);
  std::string_view folder = source_path.get();
  // The folder of the edge's file. A file at the root has the empty folder.
  folder = folder.substr(0, folder.rfind('/') == std::string_view::npos ? 0 : folder.rfind('/'));
  size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  // One dot is the file's own package, and each further dot climbs one folder. Example:
  // "..log::logger::debug" from "pkg/sub/a.py" climbs to "pkg" and tries "pkg/log.py" and
  // "pkg/log/__init__.py".
  for (size_t up = 1; up < dots; ++up) {
    const size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
  }
  const std::string_view rest = module.substr(dots);
  // Dots alone leave no module name, so there is no answer.
  if (rest.empty()) return kNoNode;
  std::string path(folder);
  if (!path.empty()) path += '/';
  for (const char c : rest) path += c == '.' ? '/' : c;
  const std::string as_file = path + ".py";
  const std::string as_package = path + "/__init__.py";
  for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
    const uint32_t file = candidate_file(at);
    // A candidate whose node has no file can never match a path.
    if (file == IdTable::kNone) continue;
    const std::string_view candidate_path = graph_.files_[file];
    if (candidate_path == as_file || candidate_path == as_package) return candidate(at);
  }
  return kNoNode;
}

NodeId Resolver::qualified(Slice candidates, std::string_view name, size_t colons) {
  NodeId found = first_with_suffix(candidates, name);
  if (found != kNoNode) {
    trace("Fuzzy resolution: last-segment suffix match", name, graph_.fqn_of(found));
    return found;
  }
  // When the owner text before the last "::" is itself a node, the suffix check above has already
  // found any member it holds. Nothing else may bind.
  if (graph_.find_node(name.substr(0, colons), IdTable::hash_text(name.substr(0, colons))) !=
      kNoNode) {
    return kNoNode;
  }
  found = in_module(candidates, name);
  if (found == kNoNode) return kNoNode;
  // A module's member is its own function, not a method of a type in it: `log.debug` of a module
  // is not `Log.debug`.
  const std::string_view fqn = graph_.fqn_of(found);
  const std::string_view owner = fqn.substr(0, fqn.rfind("::"));
  // A candidate whose FQN has no "::" gets its whole FQN as owner. That FQN is a node, so such a
  // candidate is always refused here.
  if (graph_.find_node(owner, IdTable::hash_text(owner)) != kNoNode) return kNoNode;
  trace("Fuzzy resolution: module member match", name, fqn);
  return found;
}

Resolver::Module& Resolver::module_entry(std::string_view text) {
  // A new text gets the next index in `modules_`. Its view is kept as given; here every text is a
  // view into the graph's file paths.
  uint32_t& entry = module_table_.slot(text, [this](uint32_t id) { return modules_[id].text; });
  if (entry == IdTable::kNone) {
    entry = static_cast<uint32_t>(modules_.size());
    modules_.push_back({text, {}, {}});
  }
  return modules_[entry];
}

const Resolver::Module* Resolver::find_module(std::string_view text) const {
  const uint32_t entry =
      module_table_.find(text, [this](uint32_t id) { return modules_[id].text; });
  return entry == IdTable::kNone ? nullptr : &modules_[entry];
}

void Resolver::index_modules() {
  if (modules_done_) return;
  modules_done_ = true;
  for (uint32_t file = 0; file < graph_.files_.size(); ++file) {
    const std::string_view path = graph_.files_[file];
    if (const std::string_view stem = source_stem(path); !stem.empty()) {
      module_entry(stem).by_stem.push_back(file);
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view folder = path.substr(0, slash);
    module_entry(folder).in_folder.push_back(file);
    for (size_t cut = folder.find('/'); cut != std::string_view::npos;
         cut = folder.find('/', cut + 1)) {
      // Example: "a/b/c/x.go" is entered in the folder lists of "a/b/c", "b/c" and "c", and in the
      // stem list of "x". Files are visited in ascending order, so every list ascends, as
      // `first_in_files` needs.
      module_entry(folder.substr(cut + 1)).in_folder.push_back(file);
    }
  }
}

uint32_t Resolver::candidate_file(uint32_t position) {
  if (candidate_files_.empty()) {
    // Filled once with the file of every name-list position, in the same order.
    candidate_files_.reserve(graph_.name_nodes_.size());
    for (const NodeId node : graph_.name_nodes_)
      candidate_files_.push_back(graph_.node_file_[node]);
  }
  return candidate_files_[position];
}

Resolver::InFile Resolver::in_file(Slice candidates, uint32_t file) {
  if (candidates.size() <= kWalkLimit) {
    // `first` stays at candidates.end when no candidate lies in the file.
    InFile found{file, candidates.end, 0};
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      if (candidate_file(at) != file) continue;
      if (found.count++ == 0) found.first = at;
    }
    return found;
  }
  if (file_ranges_.empty()) {
    file_ranges_.assign(graph_.name_nodes_.size(), {IdTable::kNone, IdTable::kNone});
  }
  auto* range = &file_ranges_[candidates.begin];
  if (range->first == IdTable::kNone) {
    // the slice's files, each with its first candidate and count, in file order
    std::vector<std::pair<uint32_t, uint32_t>> files;  // (file, position)
    files.reserve(candidates.size());
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const uint32_t f = candidate_file(at);
      if (f != IdTable::kNone) files.emplace_back(f, at);
    }
    std::sort(files.begin(), files.end());
    range->first = static_cast<uint32_t>(in_files_.size());
    for (const auto& [f, at] : files) {
      // The size check keeps a run from merging into the last entry of a slice that was entered
      // earlier.
      if (in_files_.size() > range->first && in_files_.back().file == f) {
        ++in_files_.back().count;
      } else {
        in_files_.push_back({f, at, 1});
      }
    }
    range->second = static_cast<uint32_t>(in_files_.size());
  }
  const auto begin = in_files_.begin() + range->first;
  const auto end = in_files_.begin() + range->second;
  // A slice's entries ascend by file, so a binary search finds the file.
  const auto hit = std::lower_bound(begin, end, file,
                                    [](const InFile& entry, uint32_t f) { return entry.file < f; });
  return hit != end && hit->file == file ? *hit : InFile{file, candidates.end, 0};
}

uint32_t Resolver::first_in_files(Slice candidates, const std::vector<uint32_t>& files) {
  // `files` ascends: a short slice is walked and its files looked up, else each file is.
  if (candidates.size() <= files.size()) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const uint32_t file = candidate_file(at);
      if (std::binary_search(files.begin(), files.end(), file)) return at;
    }
    return candidates.end;
  }
  uint32_t first = candidates.end;
  for (const uint32_t file : files) {
    if (const InFile entry = in_file(candidates, file); entry.count > 0 && entry.first < first) {
      first = entry.first;
    }
  }
  return first;
}

// The module a name's first segment names: the files of a folder ending in it, or of a file
// whose stem is its last piece ("errors", "compress/gzip", "os.path"); the rule of
// `lies_in_module`, looked up through the module lists.
NodeId Resolver::in_module(Slice candidates, std::string_view name) {
  const std::string_view module = first_segment(name);
  // A name with no "::", or one that starts with it, names no module.
  if (module.empty() || module.size() == name.size()) return kNoNode;
  index_modules();
  uint32_t first = candidates.end;
  const Module* entry = find_module(module);
  if (entry != nullptr && !entry->in_folder.empty()) {
    first = first_in_files(candidates, entry->in_folder);
  }
  const size_t piece = module.find_last_of("/.");
  // When the module has no '/' or '.', its last piece is the module itself, so the same entry's
  // stem list serves.
  if (piece != std::string_view::npos) entry = find_module(module.substr(piece + 1));
  if (entry != nullptr && !entry->by_stem.empty()) {
    // Folder and stem matches are both tried and the lesser position wins, giving the first
    // candidate in list order under either rule.
    first = std::min(first, first_in_files(candidates, entry->by_stem));
  }
  return first == candidates.end ? kNoNode : candidate(first);
}

uint32_t Resolver::file_of(LazyPath& source_path) const {
  // A file number given with the path is used as is. Otherwise the path is looked up, giving
  // IdTable::kNone for a file that no node lies in.
  if (const std::optional<uint32_t> file = source_path.file()) return *file;
  return graph_.file_table_.find(source_path.get(),
                                 [this](uint32_t id) { return graph_.files_[id]; });
}

NodeId Resolver::only_in_file(Slice candidates, uint32_t file) {
  if (file == IdTable::kNone) return kNoNode;
  const InFile entry = in_file(candidates, file);
  // Only a lone candidate in the file answers. None, or two or more there, give kNoNode.
  return entry.count == 1 ? candidate(entry.first) : kNoNode;
}

}  // namespace tw::graph_detail
