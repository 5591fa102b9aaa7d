// The answer to damage met while serving: as at start, the index is moved aside and built again
// from the files, and the symbols and graph are read from the new one.
#include "tw/core/data_dir.h"
#include "tw/core/log.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/mcp/reindexer.h"

#include "log_target.h"
#include "ranked_graph.h"
#include "server/server_state.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace tw::mcp {
namespace {

constexpr std::string_view kDamagedNote =
    "Note: the index was damaged; it was moved aside and rebuilt.\n";

}  // namespace

bool Reindexer::rebuild_damaged_index(ServerState& state) {
  if (read_only_) return false;
  log::warn(kServerTarget, "Index database {} is damaged", target_.db_path.string());
  return rebuild(state, kDamagedNote);
}

Result<void> Reindexer::ready_data_folder(const ServerState& state) const {
  const std::filesystem::path folder = target_.db_path.parent_path();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    // A link is left in place, for the data folder's check below to name it.
    if (!S_ISLNK(info.st_mode)) {
      if (auto moved = Database::move_aside_path(folder); !moved) {
        return fail(to_error(moved.error()));
      }
    }
  }
  Result<std::filesystem::path> made = prepare_data_dir(target_.root, state.config.data_dir);
  if (!made) return fail(std::move(made).error());
  if (*made != folder) {
    return fail(Error{ErrorKind::Io, fmt::format("the data folder {} now leads to {}",
                                                 folder.string(), made->string())});
  }
  return {};
}

bool Reindexer::rebuild(ServerState& state, std::string_view done_note) {
  if (read_only_) return false;
  const std::filesystem::path& db_path = target_.db_path;
  log::warn(kServerTarget, "Index database {}: moving aside what stands there and rebuilding it",
            db_path.string());
  // The served connection stays until the new index is ready. The file it reads is moved aside
  // (or gone), and the names of its log and shared-memory files are the new index's by the time
  // it closes: its closing must not remove them.
  state.db.keep_companions_on_close();
  if (auto folder = ready_data_folder(state); !folder) {
    return rebuild_failed(state, folder.error().message);
  }
  if (auto moved = Database::move_aside_files(db_path); !moved) {
    log::warn(kServerTarget, "Rebuild: {}", to_string(moved.error()));
  }
  auto fresh = registered(index::open_index_db(db_path));
  if (!fresh) return rebuild_failed(state, to_string(fresh.error()));
  auto& [db, repo_id] = *fresh;
  index::Indexer indexer(index::options_from_config(state.config));
  auto stats = index::index_and_publish(indexer, db, repo_id, target_);
  if (!stats) return rebuild_failed(state, stats.error().message);
  db.set_writer_wait(kWriterWait);
  Result<SymbolTable, DbError> symbols = SymbolTable::read(db, repo_id);
  if (!symbols) return rebuild_failed(state, "reading the symbols: " + to_string(symbols.error()));
  state.db = std::move(db);
  state.repo_id = repo_id;
  state.index_reports.clear();
  state.rankings.clear();
  state.skeleton_cache.clear();
  state.symbols = std::move(*symbols);
  reload_graph(state);
  log::info(kServerTarget, "Index database {} rebuilt: {} files ({} nodes, {} edges)",
            db_path.string(), stats->files_indexed, stats->nodes, stats->edges);
  rebuilt_note_ = done_note;
  rebuild_failed_note_.clear();
  note_index_file();
  return true;
}

bool Reindexer::rebuild_failed(ServerState& state, const std::string& reason) {
  log::warn(kServerTarget, "Rebuild failed: {}", reason);
  // The served file was moved aside, removed or cut: a read through a memory map of a cut file
  // would end the process. The index at the path is served instead, or, when none can be opened
  // there, an empty one in memory until a rebuild succeeds; the symbols and graph stay.
  auto reopened = registered(Database::open(target_.db_path));
  if (!reopened) {
    log::warn(kServerTarget, "Rebuild: reopening {} failed: {}", target_.db_path.string(),
              to_string(reopened.error()));
    reopened = registered(Database::open(":memory:"));
  }
  if (reopened) {
    state.db = std::move(reopened->first);
    state.db.set_writer_wait(kWriterWait);
    state.repo_id = reopened->second;
  }
  state.index_reports.clear();
  state.rankings.clear();
  rebuild_failed_note_ = fmt::format(
      "Note: the index was damaged and could not be rebuilt ({}); answers may miss symbols; "
      "rebuild pending.\n",
      reason);
  last_failed_rebuild_ = std::chrono::steady_clock::now();
  note_index_file();
  return false;
}

}  // namespace tw::mcp
