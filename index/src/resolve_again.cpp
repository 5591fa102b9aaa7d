#include "resolve_again.h"

#include "tw/core/try.h"
#include "tw/core/types.h"
#include "tw/parser/edge_extractor.h"
#include "tw/store/edges.h"
#include "tw/store/nodes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tw::index::run {
namespace {

// A file's names, each with its qualified names in the form the index keeps them: one row per
// qualified name, that of its last node, which replaces an earlier one's and takes its place
// after the rows written meanwhile. Each carries its declared return type, since a call's result
// names the type a later call on it reaches.
struct NameEntry {
  std::string fqn;
  std::optional<std::string> return_type;
  friend bool operator==(const NameEntry&, const NameEntry&) = default;
};
using NameLists = std::map<std::string, std::vector<NameEntry>, std::less<>>;

void add(NameLists& lists, const CodeNode& node) {
  std::vector<NameEntry>& list = lists[node.name];
  const auto same = std::find_if(
      list.begin(), list.end(), [&](const NameEntry& entry) { return entry.fqn == node.fqn.text; });
  if (same != list.end()) list.erase(same);
  list.push_back({node.fqn.text, node.return_type});
}

NameLists name_lists(const std::vector<CodeNode>& nodes) {
  NameLists lists;
  for (const CodeNode& node : nodes) add(lists, node);
  return lists;
}

// The names of `a` whose list `b` does not hold as it is.
void add_differing(const NameLists& a, const NameLists& b, std::set<std::string>& names) {
  for (const auto& [name, list] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != list) names.insert(name);
  }
}

// Whether the edge's source is none of the file's symbols: a top-level call or an import.
bool from_file_level(const CodeEdge& edge, const std::unordered_set<std::string_view>& fqns) {
  return fqns.count(edge.source.text) == 0;
}

std::unordered_set<std::string_view> fqns_of(const std::vector<CodeNode>& nodes) {
  std::unordered_set<std::string_view> fqns;
  for (const CodeNode& node : nodes) fqns.insert(node.fqn.text);
  return fqns;
}

using EdgeKey = std::tuple<std::string_view, std::string_view, EdgeKind>;

EdgeKey key_of(const CodeEdge& edge) { return {edge.source.text, edge.target.text, edge.kind}; }

// Whether the stored rows of `path` hold a file-level edge that `now` (the file's new file-level
// edges; none for a vanished file) lacks.
Result<bool, DbError> drops_file_level_edge(RunState& run, const std::string& path,
                                            const std::set<EdgeKey>& now) {
  TW_TRY(nodes, store::nodes::get_nodes_by_file_path(run.db, run.repo_id, path));
  TW_TRY(edges, store::edges::get_edges_by_file_path(run.db, run.repo_id, path));
  const std::unordered_set<std::string_view> fqns = fqns_of(nodes);
  return std::any_of(edges.begin(), edges.end(), [&](const CodeEdge& edge) {
    return from_file_level(edge, fqns) && now.count(key_of(edge)) == 0;
  });
}

// Walk positions of the read files outside the batch.
std::unordered_map<std::string_view, size_t> unparsed_positions(const RunState& run,
                                                                const ParseOutcome& parse) {
  const std::unordered_set<size_t> parsed(parse.batch.begin(), parse.batch.end());
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < run.files.size(); ++i) {
    if (parsed.count(i) == 0) position.emplace(run.files[i].rel_path, i);
  }
  return position;
}

}  // namespace

Result<std::vector<std::string>, DbError> redefined_names(RunState& run, const ParseOutcome& parse,
                                                          const std::vector<Holders>& held) {
  std::set<std::string> names;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    TW_TRY(stored, store::nodes::get_nodes_by_file_path(run.db, run.repo_id,
                                                        run.files[parse.batch[i]].rel_path));
    const NameLists before = name_lists(stored);
    NameLists now;
    for (const CodeNode& node : parse.parsed[i].nodes) {
      if (i >= held.size() || held[i].count(node.fqn.text) == 0) add(now, node);
    }
    add_differing(before, now, names);
    add_differing(now, before, names);
  }
  for (const std::string& path : run.plan.vanished) {
    TW_TRY(stored, store::nodes::get_nodes_by_file_path(run.db, run.repo_id, path));
    for (const CodeNode& node : stored) names.insert(node.name);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

Result<std::vector<size_t>, DbError> files_to_resolve_again(RunState& run,
                                                            const ParseOutcome& parse,
                                                            const std::vector<std::string>& names) {
  if (names.empty()) return std::vector<size_t>();
  std::set<std::string, std::less<>> targets(names.begin(), names.end());
  for (const std::string& name : names) {
    // A call that reached none of the name's symbols may reach a new one.
    targets.insert(edge_extractor::untied_call_target(name));
    TW_TRY(stored, store::nodes::get_node_symbols(run.db, run.repo_id, name));
    for (store::nodes::NodeSymbol& symbol : stored) targets.insert(std::move(symbol.fqn));
  }
  for (const ParsedFile& parsed : parse.parsed) {
    for (const CodeNode& node : parsed.nodes) {
      if (std::binary_search(names.begin(), names.end(), node.name)) targets.insert(node.fqn.text);
    }
  }
  const std::unordered_map<std::string_view, size_t> position = unparsed_positions(run, parse);
  std::set<size_t> found;
  for (const std::string& target : targets) {
    TW_TRY(paths, store::edges::edge_paths_by_target(run.db, run.repo_id, target));
    for (const std::string& path : paths) {
      if (const auto at = position.find(path); at != position.end()) found.insert(at->second);
    }
  }
  return std::vector<size_t>(found.begin(), found.end());
}

Result<std::vector<size_t>, DbError> files_sharing_edges(RunState& run, const ParseOutcome& parse) {
  // Stored holders of the parsed files' file-level edges other than the file itself, each with
  // the walk position of the parsed file; and the stems whose files may make a dropped edge.
  std::vector<std::pair<std::string, size_t>> holders;
  std::set<std::string> stems;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const FileToIndex& file = run.files[parse.batch[i]];
    const std::unordered_set<std::string_view> fqns = fqns_of(parse.parsed[i].nodes);
    std::set<EdgeKey> now;
    for (const CodeEdge& edge : parse.parsed[i].edges) {
      if (!from_file_level(edge, fqns)) continue;
      now.insert(key_of(edge));
      TW_TRY(holder, store::edges::edge_path(run.db, run.repo_id, edge));
      if (holder && *holder != file.rel_path)
        holders.emplace_back(std::move(*holder), parse.batch[i]);
    }
    TW_TRY(drops, drops_file_level_edge(run, file.rel_path, now));
    if (drops) stems.insert(fqn_stem(file.rel_path));
  }
  for (const std::string& path : run.plan.vanished) {
    TW_TRY(drops, drops_file_level_edge(run, path, {}));
    if (drops) stems.insert(fqn_stem(path));
  }
  if (holders.empty() && stems.empty()) return std::vector<size_t>();
  const std::unordered_map<std::string_view, size_t> position = unparsed_positions(run, parse);
  std::set<size_t> found;
  for (const auto& [holder, parsed_at] : holders) {
    const auto at = position.find(holder);
    if (at != position.end() && at->second > parsed_at) found.insert(at->second);
  }
  if (!stems.empty()) {
    for (const auto& [path, at] : position) {
      if (stems.count(fqn_stem(path)) != 0) found.insert(at);
    }
  }
  return std::vector<size_t>(found.begin(), found.end());
}

}  // namespace tw::index::run
