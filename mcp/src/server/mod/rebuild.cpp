// The answer to damage met while serving: as at start, the index is moved aside and built again
// from the files, and the symbols and graph are read from the new one.
#include "tw/core/heap.h"
#include "tw/core/log.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/mcp/server.h"
#include "tw/store/repos.h"

#include "log_target.h"
#include "ranked_graph.h"

#include <filesystem>
#include <system_error>

namespace tw::mcp {

void McpServer::note_index_size() {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(db_path_, error);
  index_size_ = error ? 0 : size;
}

void McpServer::rebuild_cut_index() {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(db_path_, error);
  if (error || size >= index_size_) return;
  log::warn(kServerTarget, "Index database {} was cut from {} to {} bytes", db_path_.string(),
            index_size_, size);
  rebuild_damaged_index();
  // Tried once for each cut: a failed rebuild is not tried again at every request.
  note_index_size();
}

bool McpServer::rebuild_damaged_index() {
  if (read_only_) return false;
  log::warn(kServerTarget, "Index database {} is damaged: moving it aside and rebuilding it",
            db_path_.string());
  // The damaged file's connection is closed before the file moves: SQLite removes a log by its
  // name when the last connection to a database closes, which would be the new index's log.
  Result<Database, DbError> placeholder = Database::open(":memory:");
  if (!placeholder) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(placeholder.error()));
    return false;
  }
  db_ = std::move(*placeholder);
  if (auto moved = Database::move_aside_files(db_path_); !moved) {
    log::warn(kServerTarget, "Rebuild: {}", to_string(moved.error()));
  }
  Result<Database, DbError> fresh = index::open_index_db(db_path_);
  if (!fresh) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(fresh.error()));
    return false;
  }
  Result<int64_t, DbError> repo_id = store::repos::register_repo(*fresh, alias_, root_text_);
  if (!repo_id) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(repo_id.error()));
    return false;
  }
  db_ = std::move(*fresh);
  repo_id_ = *repo_id;
  index::Indexer indexer(index::options_from_config(config_));
  auto stats =
      index::index_and_publish(indexer, db_, repo_id_, {root_, db_path_, alias_, root_text_});
  db_.set_writer_wait(kReindexWriterWait);
  if (!stats) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(stats.error()));
    return false;
  }
  Result<SymbolTable, DbError> symbols = SymbolTable::read(db_, repo_id_);
  if (!symbols) {
    log::warn(kServerTarget, "Rebuild: reading the symbols failed: {}", to_string(symbols.error()));
    return false;
  }
  index_counts_.reset();
  index_reports_.clear();
  rankings_.clear();
  skeleton_cache_.clear();
  symbols_ = std::move(*symbols);
  reload_graph();
  log::info(kServerTarget, "Index database {} rebuilt: {} files ({} nodes, {} edges)",
            db_path_.string(), stats->files_indexed, stats->nodes, stats->edges);
  rebuilt_ = true;
  note_index_size();
  return true;
}

}  // namespace tw::mcp
