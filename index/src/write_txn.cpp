#include "write_txn.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/parser/source_language.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"

#include "header_folders.h"
#include "run_log.h"
#include "run_plan.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace tw::index::run {
namespace {

// Whether this run loads into empty tables: the plan allows it and the store found no file, node
// or edge stored. Then there is no stored path to rewrite, no row of a written file to delete
// first and no vanished file to remove. Otherwise the store defers only its full-text updates
// (when allowed).
Result<bool, DbError> begin_load(RunState& run) {
  if (!run.plan.defer_indexes) return false;
  TW_TRY(mode, run.db.begin_bulk_load());
  return mode == Database::LoadMode::Bulk && run.plan.bulk;
}

// Whether the edge path rewrite and the removal of vanished files would change nothing: the plan
// allows it and every stored edge path is a found file's (so none is an absolute one to rewrite,
// nor one to delete). Both would otherwise pass over every stored edge.
Result<bool, DbError> paths_are_current(RunState& run) {
  if (!run.plan.paths_may_be_current) return false;
  if (run.plan.paths_known_current) return true;
  TW_TRY(edge_paths, store::edges::distinct_edge_paths(run.db));
  const std::unordered_set<std::string_view> current(run.found.rel_paths.begin(),
                                                     run.found.rel_paths.end());
  return std::all_of(edge_paths.begin(), edge_paths.end(),
                     [&](const std::string& path) { return current.count(path) != 0; });
}

// The path check made before the transaction, where the store reads the paths without keeping
// the pages of their index, with the data version it was made at.
struct EarlyCheck {
  int64_t data_version = 0;
  bool current = false;
};

Result<std::optional<EarlyCheck>, DbError> check_before_transaction(RunState& run) {
  if (!run.plan.paths_may_be_current || run.plan.bulk) return std::optional<EarlyCheck>();
  TW_TRY(version, run.db.data_version());
  TW_TRY(current, paths_are_current(run));
  return std::optional<EarlyCheck>(EarlyCheck{version, current});
}

// The early check's answer when no other connection has committed since (the transaction's
// snapshot is then the state it read), else the check made again inside the transaction.
Result<bool, DbError> paths_are_current(RunState& run, const std::optional<EarlyCheck>& early) {
  if (early) {
    TW_TRY(version, run.db.data_version());
    if (version == early->data_version) return early->current;
  }
  return paths_are_current(run);
}

// A stored row keeps the language it was first written with: the row of a header now parsed in
// the other language (its text or the files beside it changed) goes, to be written anew as a
// clean index writes it.
Result<void, DbError> forget_other_language(RunState& run, const FileToIndex& file,
                                            Language language) {
  if (!languages::is_c_header(file.rel_path)) return {};
  TW_TRY(stored, store::files::get_file(run.db, run.repo_id, file.rel_path));
  if (!stored || stored->language == language) return {};
  return store::files::delete_file(run.db, stored->id);
}

// The language a file's row is written with: the one it was parsed in. A header without symbols to
// carry it takes the one the parser reports, else its folder's.
Language parsed_language(const RunState& run, const FileToIndex& file,
                         std::span<const CodeNode> nodes) {
  if (!nodes.empty()) return nodes.front().language;
  if (file.parsed_language) return *file.parsed_language;
  return cpp_beside(run.found.cpp_header_folders, file.rel_path) ? Language::Cpp : file.language;
}

}  // namespace

Result<OpenWrite, DbError> open_write(RunState& run) {
  TW_TRY(early, check_before_transaction(run));
  TW_TRY(transaction, run.db.transaction());
  TW_TRY(bulk, begin_load(run));
  TW_TRY(current, bulk ? true : paths_are_current(run, early));
  if (!current) {
    TW_RETURN_IF_ERROR(store::files::normalize_edge_paths(run.db, run.repo_id, run.found.root,
                                                          run.found.rel_paths));
    // Before any file is written: a moved file's rows keep its qualified names, so its stored
    // edges would make the insert of its new ones a no-op, and be removed after it.
    TW_RETURN_IF_ERROR(
        store::files::delete_removed_files(run.db, run.repo_id, run.found.rel_paths));
  }
  return OpenWrite{std::move(transaction), bulk};
}

Result<void, DbError> write_file_nodes(RunState& run, const FileToIndex& file,
                                       std::span<const CodeNode> nodes, bool bulk) {
  // A header is stored in the language it was parsed in (C++ for one holding C++ or beside C++).
  const Language language = parsed_language(run, file, nodes);
  if (!bulk) TW_RETURN_IF_ERROR(forget_other_language(run, file, language));
  TW_TRY(file_id, store::files::upsert_file(run.db, run.repo_id, file.rel_path, file.hash, language,
                                            file.byte_size, file.line_count));
  if (!bulk) {
    TW_RETURN_IF_ERROR(store::nodes::delete_nodes_for_file(run.db, file_id));
    TW_RETURN_IF_ERROR(store::edges::delete_edges_for_file(run.db, run.repo_id, file.rel_path));
  }
  return store::nodes::insert_nodes(run.db, file_id, run.repo_id, nodes);
}

Result<void, DbError> write_without_tree(RunState& run, const FileToIndex& file, bool bulk) {
  if (!bulk) {
    TW_TRY(stored, store::files::get_file(run.db, run.repo_id, file.rel_path));
    if (stored) TW_RETURN_IF_ERROR(store::files::delete_file(run.db, stored->id));
    TW_RETURN_IF_ERROR(store::edges::delete_edges_for_file(run.db, run.repo_id, file.rel_path));
  }
  const std::string hash = std::string(kNoTreeMark) + file.hash;
  TW_RETURN_IF_ERROR(store::files::upsert_file(run.db, run.repo_id, file.rel_path, hash,
                                               parsed_language(run, file, {}), file.byte_size,
                                               file.line_count));
  return {};
}

void log_file_written(const FileToIndex& file, size_t nodes, size_t edges) {
  log::debug(kTarget, "Indexed: {} ({} nodes, {} edges)", file.rel_path, nodes, edges);
}

Result<void, DbError> close_write(RunState& run, OpenWrite& write, const IndexStats& counts) {
  TW_RETURN_IF_ERROR(write.transaction.commit());
  run.stats.nodes += counts.nodes;
  run.stats.edges += counts.edges;
  run.stats.files_indexed += counts.files_indexed;
  run.stats.files_skipped += counts.files_skipped;
  run.stats.files_unchanged -= counts.files_resolved_again.size() + counts.files_unchanged;
  run.stats.files_resolved_again = counts.files_resolved_again;
  return {};
}

}  // namespace tw::index::run
