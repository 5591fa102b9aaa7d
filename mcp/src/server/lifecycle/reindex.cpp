#include "tw/core/contain.h"
#include "tw/core/elapsed.h"
#include "tw/core/heap.h"
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/index/indexer.h"
#include "tw/mcp/reindexer.h"
#include "tw/store/repos.h"

#include "log_target.h"
#include "ranked_graph.h"
#include "server/server_state.h"

#include <fmt/format.h>
#include <unistd.h>
#include <utility>

namespace tw::mcp {

Reindexer::Reindexer(std::optional<index::FileWatcher> watcher, index::IndexTarget target,
                     std::optional<std::string> read_only_reason)
    : watcher_(std::move(watcher)),
      target_(std::move(target)),
      read_only_(read_only_reason.has_value()),
      read_only_reason_(std::move(read_only_reason).value_or(std::string())) {}

bool Reindexer::check_and_reindex(ServerState& state) {
  if (!watcher_) return false;
  // A read-only index is tried for writing again at each check; once it opens, the run it missed
  // is due at once. Until then, once the files have changed, answers say the index is behind.
  if (read_only_) {
    if (!reopen_writable(state)) {
      if (unwritten_note_.empty() && watcher_->has_pending_changes()) {
        note_unwritten(read_only_reason_);
      }
      return false;
    }
    retry_reindex_ = true;
    last_failed_reindex_ = {};
  }
  const auto now = std::chrono::steady_clock::now();
  const auto debounce = std::chrono::milliseconds(state.config.watch_debounce_ms);
  // A re-index kept out by another writer is tried again at once: that writer is soon done.
  const bool retry_due =
      retry_reindex_ && (index_behind_ || now - last_failed_reindex_ >= debounce);
  if (!watcher_->has_pending_changes() && !retry_due) return false;

  const std::vector<std::filesystem::path> changed =
      watcher_->drain_pending(state.config.watch_debounce_ms);
  if (changed.empty() && !retry_due) return false;
  if (changed.empty()) {
    log::info(kServerTarget, "Watch: retrying the failed re-index");
  } else {
    log::info(kServerTarget, "Watch: re-indexing {} changed files", changed.size());
    for (const auto& path : changed) log::debug(kServerTarget, "  changed: {}", path.string());
  }
  // A run that throws (an allocation failure, say) fails like any other and is tried again.
  Reindexed outcome = contain([&] { return reindex(state); },
                              [](std::string_view what) {
                                log::warn(kServerTarget, "Watch: re-index failed: {}", what);
                                return Reindexed::Failed;
                              });
  // A run that met damage it could not repair in place: the index is rebuilt from the files.
  if (state.db.take_damage() && outcome == Reindexed::Failed && rebuild_damaged_index(state)) {
    outcome = Reindexed::Done;
  }
  if (outcome == Reindexed::Done) note_index_file();
  retry_reindex_ = outcome != Reindexed::Done;
  index_behind_ = outcome == Reindexed::Busy;
  if (outcome != Reindexed::Unwritten) unwritten_note_.clear();
  if (retry_reindex_) last_failed_reindex_ = std::chrono::steady_clock::now();
  return true;
}

Result<std::pair<Database, int64_t>, DbError> Reindexer::registered(
    Result<Database, DbError> opened) const {
  if (!opened) return fail(std::move(opened).error());
  TW_TRY(repo_id, store::repos::register_repo(*opened, target_.alias, target_.root_path));
  return std::pair{std::move(*opened), repo_id};
}

bool Reindexer::reopen_writable(ServerState& state) {
  const std::filesystem::path& db_path = target_.db_path;
  const std::filesystem::path folder = db_path.parent_path();
  if (::access(folder.c_str(), W_OK) != 0 || ::access(db_path.c_str(), W_OK) != 0) return false;
  auto writable = registered(Database::open(db_path));
  if (!writable) {
    log::debug(kServerTarget, "Index database still read-only: {}", to_string(writable.error()));
    return false;
  }
  state.db = std::move(writable->first);
  state.db.set_writer_wait(kWriterWait);
  state.repo_id = writable->second;
  read_only_ = false;
  log::info(kServerTarget, "Index database {} is writable again, re-indexing is on",
            db_path.string());
  return true;
}

std::string Reindexer::rebuilt_note() {
  if (!rebuild_failed_note_.empty()) return rebuild_failed_note_;
  return std::exchange(rebuilt_note_, std::string());
}

std::string_view Reindexer::behind_note() const {
  if (!index_behind_) return unwritten_note_;
  return "Note: the index is behind the files: another process is writing it; re-index "
         "pending.\n";
}

void Reindexer::note_unwritten(std::string_view reason) {
  unwritten_note_ = fmt::format(
      "Note: the index is behind the files: it cannot be written ({}); re-index pending.\n",
      reason);
  retry_reindex_ = true;
  last_failed_reindex_ = std::chrono::steady_clock::now();
}

Reindexer::Reindexed Reindexer::reindex(ServerState& state) {
  state.index_reports.clear();
  state.rankings.clear();
  index::IndexOptions options = index::options_from_config(state.config);
  // The kept rows were read whole once and since then only written by index runs, which store
  // each edge under its file's path: the run need not read every stored path to learn that.
  options.edge_paths_known_current = state.symbols.edge_paths_name_files();
  index::Indexer indexer(std::move(options));
  auto stats = indexer.index_repo(state.db, state.repo_id, state.root);
  if (!stats) {
    if (stats.error().db.fault == DbFault::Busy) {
      log::warn(kServerTarget, "Watch: another process is writing the index, re-index pending: {}",
                to_string(stats.error()));
      return Reindexed::Busy;
    }
    // The run was rolled back: the index is as it was, and answers say why it is behind.
    if (stats.error().db.fault == DbFault::Io) {
      log::warn(kServerTarget, "Watch: re-index could not be written, re-index pending: {}",
                to_string(stats.error()));
      note_unwritten(stats.error().message);
      return Reindexed::Unwritten;
    }
    log::warn(kServerTarget, "Watch: re-index failed: {}", to_string(stats.error()));
    return Reindexed::Failed;
  }
  log::info(kServerTarget, "Watch: re-indexed {} files ({} nodes, {} edges) in {}ms",
            stats->files_indexed, stats->nodes, stats->edges, stats->duration_ms);
  // The files did change, so no cached skeleton holds any more, whatever the reload gives.
  state.skeleton_cache.clear();
  // The run's buffers (file contents, syntax trees, symbol tables) are free now: give them back
  // before the graph is built, so that an edit leaves the server no larger than it was.
  heap::release_free_memory();
  const auto started = std::chrono::steady_clock::now();
  if (auto refreshed = state.symbols.refresh(state.db, stats->files_resolved_again); !refreshed) {
    // An empty graph would answer as if the repository had no symbols: keep the previous one.
    log::warn(kServerTarget, "Watch: reading the graph after the re-index failed: {}",
              to_string(refreshed.error()));
    return Reindexed::Failed;
  }
  log::info(kServerTarget, "Watch: symbols read in {}ms", elapsed_ms(started));
  reload_graph(state);
  heap::release_free_memory();  // the builder's tables
  return Reindexed::Done;
}

void Reindexer::reload_graph(ServerState& state) {
  // The old graph goes first, so that two graphs are never held at once, and its pages go back:
  // the new graph's large tables do not fit the holes it leaves among live blocks, which would
  // otherwise stay resident beside them.
  state.graph = CodeGraph();
  heap::release_free_memory();
  state.graph = ranked_graph(state.symbols, state.config);
}

}  // namespace tw::mcp
