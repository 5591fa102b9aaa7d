#include "tw/core/contain.h"
#include "tw/core/elapsed.h"
#include "tw/core/heap.h"
#include "tw/core/log.h"
#include "tw/index/indexer.h"
#include "tw/mcp/server.h"

#include "log_target.h"
#include "ranked_graph.h"

#include <fmt/format.h>
#include <utility>

namespace tw::mcp {

void McpServer::check_and_reindex() {
  if (!watcher_) return;
  // A read-only index is tried for writing again at each check; once it opens, the run it missed
  // is due at once. Until then, once the files have changed, answers say the index is behind.
  if (read_only_) {
    if (!reopen_writable()) {
      if (unwritten_note_.empty() && watcher_->has_pending_changes()) {
        note_unwritten(read_only_reason_);
      }
      return;
    }
    retry_reindex_ = true;
    last_failed_reindex_ = {};
  }
  const auto now = std::chrono::steady_clock::now();
  const auto debounce = std::chrono::milliseconds(config_.watch_debounce_ms);
  // A re-index kept out by another writer is tried again at once: that writer is soon done.
  const bool retry_due =
      retry_reindex_ && (index_behind_ || now - last_failed_reindex_ >= debounce);
  if (!watcher_->has_pending_changes() && !retry_due) return;

  const std::vector<std::filesystem::path> changed =
      watcher_->drain_pending(config_.watch_debounce_ms);
  if (changed.empty() && !retry_due) return;
  if (changed.empty()) {
    log::info(kServerTarget, "Watch: retrying the failed re-index");
  } else {
    log::info(kServerTarget, "Watch: re-indexing {} changed files", changed.size());
    for (const auto& path : changed) log::debug(kServerTarget, "  changed: {}", path.string());
  }
  // A run that throws (an allocation failure, say) fails like any other and is tried again.
  Reindexed outcome = contain([this] { return reindex(); },
                              [](std::string_view what) {
                                log::warn(kServerTarget, "Watch: re-index failed: {}", what);
                                return Reindexed::Failed;
                              });
  // A run that met damage it could not repair in place: the index is rebuilt from the files.
  if (db_.take_damage() && outcome == Reindexed::Failed && rebuild_damaged_index()) {
    outcome = Reindexed::Done;
  }
  if (outcome == Reindexed::Done) note_index_size();
  retry_reindex_ = outcome != Reindexed::Done;
  index_behind_ = outcome == Reindexed::Busy;
  if (outcome != Reindexed::Unwritten) unwritten_note_.clear();
  if (retry_reindex_) last_failed_reindex_ = std::chrono::steady_clock::now();
}

std::string_view McpServer::rebuilt_note() {
  if (!std::exchange(rebuilt_, false)) return {};
  return "Note: the index was damaged; it was moved aside and rebuilt.\n";
}

std::string_view McpServer::behind_note() const {
  if (!index_behind_) return unwritten_note_;
  return "Note: the index is behind the files: another process is writing it; re-index "
         "pending.\n";
}

void McpServer::note_unwritten(std::string_view reason) {
  unwritten_note_ = fmt::format(
      "Note: the index is behind the files: it cannot be written ({}); re-index pending.\n",
      reason);
  retry_reindex_ = true;
  last_failed_reindex_ = std::chrono::steady_clock::now();
}

McpServer::Reindexed McpServer::reindex() {
  index_counts_.reset();
  index_reports_.clear();
  rankings_.clear();
  index::IndexOptions options = index::options_from_config(config_);
  // The kept rows were read whole once and since then only written by index runs, which store
  // each edge under its file's path: the run need not read every stored path to learn that.
  options.edge_paths_known_current = symbols_.edge_paths_name_files();
  index::Indexer indexer(std::move(options));
  auto stats = indexer.index_repo(db_, repo_id_, root_);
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
  skeleton_cache_.clear();
  // The run's buffers (file contents, syntax trees, symbol tables) are free now: give them back
  // before the graph is built, so that an edit leaves the server no larger than it was.
  heap::release_free_memory();
  const auto started = std::chrono::steady_clock::now();
  if (auto refreshed = symbols_.refresh(db_, stats->files_resolved_again); !refreshed) {
    // An empty graph would answer as if the repository had no symbols: keep the previous one.
    log::warn(kServerTarget, "Watch: reading the graph after the re-index failed: {}",
              to_string(refreshed.error()));
    return Reindexed::Failed;
  }
  log::info(kServerTarget, "Watch: symbols read in {}ms", elapsed_ms(started));
  reload_graph();
  heap::release_free_memory();  // the builder's tables
  return Reindexed::Done;
}

void McpServer::reload_graph() {
  // The old graph goes first, so that two graphs are never held at once, and its pages go back:
  // the new graph's large tables do not fit the holes it leaves among live blocks, which would
  // otherwise stay resident beside them.
  graph_ = CodeGraph();
  heap::release_free_memory();
  graph_ = ranked_graph(symbols_, config_);
}

}  // namespace tw::mcp
