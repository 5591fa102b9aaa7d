// The answer to damage met while serving: as at start, the index is moved aside and built again
// from the files, and the symbols and graph are read from the new one.
#include "tw/core/heap.h"
#include "tw/core/log.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/mcp/reindexer.h"

#include "log_target.h"
#include "ranked_graph.h"

#include <filesystem>
#include <system_error>

namespace tw::mcp {

void Reindexer::note_index_size() {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(target_.db_path, error);
  index_size_ = error ? 0 : size;
}

bool Reindexer::rebuild_cut_index(ServerState& state) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(target_.db_path, error);
  if (error || size >= index_size_) return false;
  log::warn(kServerTarget, "Index database {} was cut from {} to {} bytes",
            target_.db_path.string(), index_size_, size);
  const bool rebuilt = rebuild_damaged_index(state);
  // Tried once for each cut: a failed rebuild is not tried again at every request.
  note_index_size();
  return rebuilt;
}

bool Reindexer::rebuild_damaged_index(ServerState& state) {
  if (read_only_) return false;
  log::warn(kServerTarget, "Index database {} is damaged: moving it aside and rebuilding it",
            target_.db_path.string());
  // The damaged file's connection is closed before the file moves: SQLite removes a log by its
  // name when the last connection to a database closes, which would be the new index's log.
  Result<Database, DbError> placeholder = Database::open(":memory:");
  if (!placeholder) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(placeholder.error()));
    return false;
  }
  state.db = std::move(*placeholder);
  if (auto moved = Database::move_aside_files(target_.db_path); !moved) {
    log::warn(kServerTarget, "Rebuild: {}", to_string(moved.error()));
  }
  auto fresh = registered(index::open_index_db(target_.db_path));
  if (!fresh) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(fresh.error()));
    return false;
  }
  state.db = std::move(fresh->first);
  state.repo_id = fresh->second;
  index::Indexer indexer(index::options_from_config(state.config));
  auto stats = index::index_and_publish(indexer, state.db, state.repo_id, target_);
  state.db.set_writer_wait(kWriterWait);
  if (!stats) {
    log::warn(kServerTarget, "Rebuild failed: {}", to_string(stats.error()));
    return false;
  }
  Result<SymbolTable, DbError> symbols = SymbolTable::read(state.db, state.repo_id);
  if (!symbols) {
    log::warn(kServerTarget, "Rebuild: reading the symbols failed: {}", to_string(symbols.error()));
    return false;
  }
  state.index_reports.clear();
  state.rankings.clear();
  state.skeleton_cache.clear();
  state.symbols = std::move(*symbols);
  reload_graph(state);
  log::info(kServerTarget, "Index database {} rebuilt: {} files ({} nodes, {} edges)",
            target_.db_path.string(), stats->files_indexed, stats->nodes, stats->edges);
  rebuilt_ = true;
  note_index_size();
  return true;
}

}  // namespace tw::mcp
