/*
 * For each parsed file, finds the parsed qualified names its own stored rows lack and asks the
 * store which file holds each one. Only holders among the run's files outside the batch are kept,
 * keyed by walk position. left_to_later_file then compares that position with a given one.
 */
#include "shared_names.h"

#include "tw/core/try.h"
#include "tw/store/nodes.h"

#include <string_view>
#include <unordered_set>

namespace tw::index::run {

Result<std::vector<Holders>, DbError> held_elsewhere(RunState& run, const ParseOutcome& parse) {
  const std::unordered_set<size_t> parsed(parse.batch.begin(), parse.batch.end());
  std::unordered_map<std::string_view, size_t> unparsed;
  std::vector<Holders> held(parse.parsed.size());
  // Pairs batch[i] with parsed[i]; any entry of held past the shorter of the two stays empty.
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const std::string& path = run.files[parse.batch[i]].rel_path;
    TW_TRY(stored, store::nodes::get_nodes_by_file_path(run.db, run.repo_id, path));
    std::unordered_set<std::string_view> own;
    for (const CodeNode& node : stored) own.insert(node.fqn.text);
    for (const CodeNode& node : parse.parsed[i].nodes) {
      // A name the file's rows hold is the file's own; another has a holder only in another file.
      if (own.count(node.fqn.text) != 0 || held[i].count(node.fqn.text) != 0) continue;
      TW_TRY(holder, store::nodes::node_file_path(run.db, run.repo_id, node.fqn.text));
      // A name with no stored holder, or one held under this file's own path, needs no entry.
      if (!holder || *holder == path) continue;
      // Built once, when the first name held elsewhere is found, from every file not in the batch.
      // Its string_view keys point into run.files paths, so those strings must stay put while the
      // map lives.
      if (unparsed.empty()) {
        for (size_t f = 0; f < run.files.size(); ++f) {
          if (parsed.count(f) == 0) unparsed.emplace(run.files[f].rel_path, f);
        }
      }
      if (const auto at = unparsed.find(*holder); at != unparsed.end()) {
        held[i].emplace(node.fqn.text, at->second);
      }
    }
  }
  return held;
}

bool left_to_later_file(const Holders& holders, const std::string& fqn, size_t at) {
  const auto holder = holders.find(fqn);
  // With a holder at position 7: at 3 gives true, at 7 or 9 gives false. A name without a holder
  // gives false.
  return holder != holders.end() && holder->second > at;
}

}  // namespace tw::index::run
