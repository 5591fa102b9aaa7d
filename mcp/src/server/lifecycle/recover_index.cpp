#include "recover_index.h"

#include "tw/core/data_dir.h"
#include "tw/core/log.h"
#include "tw/index/indexer.h"
#include "tw/store/repos.h"

#include "log_target.h"
#include "serve_without_index.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <utility>

namespace tw::mcp {
namespace {

// The data folder as the index needs it: made again when it was removed, what stands there
// instead moved aside first, except a link, left for the data folder's check to refuse.
Result<void> ready_data_folder(const index::IndexTarget& target, const Config& config) {
  const std::filesystem::path folder = target.db_path.parent_path();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    if (!S_ISLNK(info.st_mode)) {
      if (auto moved = Database::move_aside_path(folder); !moved) {
        return fail(to_error(moved.error()));
      }
    }
  }
  Result<std::filesystem::path> made = prepare_data_dir(target.root, config.data_dir);
  if (!made) return fail(std::move(made).error());
  if (*made != folder) {
    return fail(Error{ErrorKind::Io, fmt::format("the data folder {} now leads to {}",
                                                 folder.string(), made->string())});
  }
  return {};
}

// Closes `db`, leaving the log and shared-memory files at their names alone.
void close_leaving_companions(Database db) {
  if (!db.is_build()) db.keep_companions_on_close();
}

}  // namespace

std::optional<FileIdentity> close_damaged(Database db, const std::filesystem::path& path,
                                          const std::optional<FileIdentity>& served) {
  close_leaving_companions(std::move(db));
  std::optional<FileIdentity> now = identity_at(path);
  if (!same_file(now, served)) return std::nullopt;
  return now;
}

Result<RecoveredIndex, RecoveryFailure> recover_index(const index::IndexTarget& target,
                                                      const Config& config,
                                                      const std::optional<FileIdentity>& damaged) {
  const std::filesystem::path& db_path = target.db_path;
  bool moved_aside = false;
  // Whether the file found damaged, or what is left of it, still stands: the file unchanged, or
  // (once it was moved, or moved in part) its log and shared memory alone, which belong to no
  // other file and would be read into a new one.
  const auto damaged_stands = [&] {
    if (!damaged) return false;
    const std::optional<FileIdentity> now = identity_at(db_path);
    return now ? now == damaged : identity_at(db_path.string() + "-wal").has_value();
  };
  // What a failed step leaves for the next try to move aside: the file found damaged while it
  // still stands there as it was found, or the file at the path when this try found it damaged.
  const auto failure = [&](Error error) {
    std::optional<FileIdentity> left;
    if (error.db.fault == DbFault::Corrupt) {
      left = identity_at(db_path);
    } else if (!moved_aside && damaged_stands()) {
      left = damaged;
    }
    return fail(RecoveryFailure{std::move(error), left, moved_aside});
  };
  if (auto folder = ready_data_folder(target, config); !folder) {
    return failure(std::move(folder).error());
  }
  move_aside_folders(db_path);
  if (damaged_stands()) {
    if (auto moved = Database::move_aside_files(db_path); !moved) {
      return failure(to_error(moved.error()));
    }
    moved_aside = true;
  } else if (damaged) {
    log::info(kServerTarget, "Index database {} is no longer the file found damaged: opening it",
              db_path.string());
  }
  Result<Database, DbError> opened = index::open_index_db(db_path);
  if (!opened) return failure(to_error(opened.error()));
  Database db = std::move(*opened);
  // A step that fails once the index is open closes it first, so that the next try finds the
  // file as this one leaves it.
  const auto failure_when_open = [&](Error error) {
    close_leaving_companions(std::move(db));
    return failure(std::move(error));
  };
  Result<int64_t, DbError> repo_id =
      store::repos::register_repo(db, target.alias, target.root_path);
  if (!repo_id) return failure_when_open(to_error(repo_id.error()));
  int64_t id = *repo_id;
  index::Indexer indexer(index::options_from_config(config));
  Result<index::IndexStats> stats = index::index_and_publish(indexer, db, id, target);
  if (!stats) return failure_when_open(std::move(stats).error());
  Result<SymbolTable, DbError> symbols = SymbolTable::read(db, id);
  if (!symbols) {
    Error error = to_error(symbols.error());
    error.message = "reading the symbols: " + error.message;
    return failure_when_open(std::move(error));
  }
  log::info(kServerTarget, "Index database {} rebuilt: {} files ({} nodes, {} edges)",
            db_path.string(), stats->files_indexed, stats->nodes, stats->edges);
  return RecoveredIndex{std::move(db), id, std::move(*symbols), *stats, moved_aside};
}

}  // namespace tw::mcp
