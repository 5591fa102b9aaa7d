// Private helpers shared by the ways of opening an index database: a connection with the
// properties every connection has, the settings and schema of the index, and the file names of one
// database. Only store sources include this.
#pragma once

#include "tw/core/result.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include "log_targets.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

struct sqlite3;

namespace tw::store::detail {

inline constexpr std::string_view kTarget = log_targets::store::kDb;
inline constexpr int kBusyTimeoutMs = 5000;

using ConnPtr = std::unique_ptr<sqlite3, SqliteClose>;

/// Runs one or more statements, discarding their rows.
Result<void, DbError> exec_batch(sqlite3* db, const char* sql);

/// Read-write, created when missing (unless `create` is false), URI names, no per-connection
/// mutex, extended result codes, the busy timeout, foreign keys on and recursive triggers off.
Result<ConnPtr, DbError> open_connection(const std::filesystem::path& path, bool create = true);

/// The same properties, opened read-only: nothing of the file is written. `immutable` reads the
/// file as it stands, without locks or a log (no log or shared-memory file is created).
Result<ConnPtr, DbError> open_read_only_connection(const std::filesystem::path& path,
                                                   bool immutable);

/// Settings, then (before anything is written) the checks that the file holds only our tables and
/// none but our triggers, views and indexes, and all of our tables or none, then the schema, its
/// migrations and the extra edge index, then `check_index_on_open`.
Result<void, DbError> set_up_index_db(sqlite3* db, const std::filesystem::path& path);

/// The checks of an open index whose cost does not grow with its rows: each table's columns are
/// this program's and the root page of each table and index is sound; then, only when the file
/// says a run on it did not finish (`run_unfinished`), `check_index_content`.
Result<void, DbError> check_index_on_open(sqlite3* db, const std::filesystem::path& path);

/// The whole-content check of an index: every row reads and every page is sound. It reads the
/// whole file. A failure is the engine's corruption error.
Result<void, DbError> check_index_content(sqlite3* db, const std::filesystem::path& path);

/// Whether a writer opened the file since the last index run on it finished (the file header's
/// application id is not `schema::kRunFinished`).
Result<bool, DbError> run_unfinished(sqlite3* db);

/// Adds the `name_words` column to an index written without it, fills it and builds the full-text
/// table again with it; nothing when the column is there. A failure is MigrationFailed unless the
/// file is busy or locked.
Result<void, DbError> add_name_words(sqlite3* db);

/// The files of one database: the file itself, its write-ahead log, its shared-memory index and
/// its rollback journal.
std::array<std::filesystem::path, 4> database_files(const std::filesystem::path& path);

/// Removes what builds beside `path` that ended without being published left behind (a killed
/// process's file among them); a build still running holds its file locked and is left alone.
void remove_abandoned_builds(const std::filesystem::path& path);

}  // namespace tw::store::detail
