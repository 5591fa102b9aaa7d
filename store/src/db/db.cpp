#include "tw/store/db.h"

#include "tw/core/error.h"
#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/core/try.h"

#include "db/access.h"
#include "db/build.h"
#include "db/connection.h"
#include "db/content_check.h"
#include "db/held_folder.h"
#include "db/schema.h"
#include "db/schema_check.h"
#include "db/sqlite_util.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw {

namespace store::detail {
void SqliteClose::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
}  // namespace store::detail

namespace store::detail {

Result<void, DbError> exec_batch(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  DbError error =
      with_system_cause(db, DbError::sqlite(sqlite3_extended_errcode(db),
                                            message != nullptr ? message : sqlite3_errstr(rc)));
  sqlite3_free(message);
  return fail(noted(db, std::move(error)));
}

namespace {

// Opens `name` with `flags` and gives the connection the properties every connection of the
// system has: extended result codes, the busy timeout, foreign keys on and recursive triggers off
// before any statement of the caller runs.
Result<ConnPtr, DbError> open_with_flags(const char* name, int flags) {
  sqlite3* raw = nullptr;
  if (!register_held_vfs_once()) {
    return fail(DbError::sqlite(SQLITE_CANTOPEN, "the file system layer could not be set up"));
  }
  const int rc = sqlite3_open_v2(name, &raw, flags, nullptr);
  ConnPtr conn(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return fail(DbError::sqlite(rc, sqlite3_errstr(rc)));
    return fail(with_system_cause(
        raw, DbError::sqlite(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw))));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  int enabled = 0;
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK ||
      enabled != 1) {
    return fail(DbError::text("foreign key enforcement could not be enabled"));
  }
  TW_RETURN_IF_ERROR(exec_batch(raw, "PRAGMA recursive_triggers = OFF;"));
  return conn;
}

// "file:" and the path with the characters that URI names give a meaning escaped.
std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file:";
  for (const char c : path.native()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri;
}

}  // namespace

// Read-write, created when missing (unless `create` is false), URI names, no per-connection mutex.
// The engine opens a file it may not write (mode 444) read-only without a word: that is refused
// before any statement runs, so that no log or shared-memory file is made beside it.
Result<ConnPtr, DbError> open_connection(const std::filesystem::path& path, bool create) {
  TW_TRY(conn,
         open_with_flags(path.c_str(), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                                           SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  if (sqlite3_db_readonly(conn.get(), "main") == 1) {
    return fail(DbError::sqlite(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY)));
  }
  return conn;
}

Result<ConnPtr, DbError> open_read_only_connection(const std::filesystem::path& path,
                                                   bool immutable) {
  const std::string uri = file_uri(path) + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
  return open_with_flags(uri.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                                          SQLITE_OPEN_NOFOLLOW);
}

}  // namespace store::detail

namespace {

using store::detail::check_pages;
using store::detail::ConnPtr;
using store::detail::engine_error;
using store::detail::exec_batch;
using store::detail::kBusyTimeoutMs;
using store::detail::kTarget;
using store::detail::open_connection;
using store::detail::open_read_only_connection;
using store::detail::refuse_foreign_objects;
using store::detail::refuse_foreign_tables;
using store::detail::SchemaKind;
using store::detail::StmtPtr;

// Runs the probe-and-alter migrations; a failing statement fails them with MigrationFailed (which
// lets the file be recreated) and the engine's own code and message, except when another
// connection holds the lock: that error is returned as it is, so that a live database is never
// taken for a broken one.
Result<void, DbError> migrate(sqlite3* db) {
  for (const auto& migration : store::schema::kMigrations) {
    sqlite3_stmt* probe = nullptr;
    const int rc = sqlite3_prepare_v2(db, migration.probe.data(),
                                      static_cast<int>(migration.probe.size()), &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc == SQLITE_OK) continue;
    for (std::string_view statement : migration.statements) {
      if (statement.empty()) continue;
      auto ok = exec_batch(db, std::string(statement).c_str());
      if (ok) continue;
      if (ok.error().is_busy_or_locked()) return ok;
      return fail(DbError::migration_failed(ok.error()));
    }
  }
  return {};
}

void remove_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

namespace store::detail {

Result<void, DbError> check_index_content(sqlite3* db, const std::filesystem::path& path) {
  TW_RETURN_IF_ERROR(check_rows(db, path, SchemaKind::Index));
  return check_pages(db);
}

Result<bool, DbError> run_unfinished(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &raw, nullptr);
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) return fail(engine_error(db, rc));
  return sqlite3_column_int64(raw, 0) != store::schema::kRunFinished;
}

Result<void, DbError> check_index_on_open(sqlite3* db, const std::filesystem::path& path) {
  TW_RETURN_IF_ERROR(refuse_changed_columns(db, path, SchemaKind::Index));
  TW_RETURN_IF_ERROR(check_root_pages(db, path));
  TW_TRY(unfinished, run_unfinished(db));
  if (!unfinished) return {};
  return check_index_content(db, path);
}

Result<void, DbError> set_up_index_db(sqlite3* db, const std::filesystem::path& path) {
  TW_RETURN_IF_ERROR(exec_batch(db, store::schema::kSettingsBatch));
  TW_RETURN_IF_ERROR(refuse_foreign_tables(db, path, SchemaKind::Index));
  TW_RETURN_IF_ERROR(refuse_foreign_objects(db, path, SchemaKind::Index));
  // The schema batch would make a missing table afresh and empty, and what it held would never be
  // indexed again while its files stay unchanged.
  TW_RETURN_IF_ERROR(refuse_partial_schema(db, path, SchemaKind::Index));
  TW_RETURN_IF_ERROR(exec_batch(db, store::schema::kIndexSchemaBatch));
  TW_RETURN_IF_ERROR(migrate(db));
  TW_RETURN_IF_ERROR(add_name_words(db));
  TW_RETURN_IF_ERROR(exec_batch(db, store::schema::kEdgePathIndex));
  return check_index_on_open(db, path);
}

std::array<std::filesystem::path, 4> database_files(const std::filesystem::path& path) {
  return {path, std::filesystem::path(path).replace_extension("db-wal"),
          std::filesystem::path(path).replace_extension("db-shm"),
          std::filesystem::path(path).replace_extension("db-journal")};
}

}  // namespace store::detail

namespace {

using store::detail::database_files;
using store::detail::set_up_index_db;
using store::detail::shown;

// A file with other hard links: the engine would write the other names' file, wherever it is.
Result<void, DbError> refuse_hard_link(const std::filesystem::path& file, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink <= 1) return {};
  return fail(DbError::text(fmt::format("{} {}", shown(file), safe_file::kHardLinked)));
}

// A free name beside `path` for a file moved aside: `path` with ".corrupt", then ".corrupt.1" ...
// Moves nothing that is already there.
Result<void, DbError> move_aside(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  for (int n = 0; n < 100; ++n) {
    std::filesystem::path aside = path;
    aside += n == 0 ? std::string(".corrupt") : fmt::format(".corrupt.{}", n);
    if (store::detail::rename_no_replace(path, aside)) {
      log::warn(kTarget, "Moved {} aside to {}", shown(path), shown(aside));
      return {};
    }
    if (errno != EEXIST) break;
  }
  return fail(DbError::text(
      fmt::format("{} could not be moved aside: {}", shown(path), os_error_text(errno))));
}

// What a run on a read-only database leaves: an empty log and its shared-memory index with the
// database's read-only mode. Beside a database that is writable again they hold no data, and left
// there they would keep every later run read-only: they are removed.
void remove_stale_read_only_log(const std::filesystem::path& path) {
  const std::array<std::filesystem::path, 4> files = database_files(path);
  struct stat wal {};
  if (::lstat(files[1].c_str(), &wal) != 0 || !S_ISREG(wal.st_mode) || wal.st_size != 0) return;
  if (::access(files[0].c_str(), W_OK) != 0) return;
  if (::access(files[1].c_str(), W_OK) == 0 && ::access(files[2].c_str(), W_OK) == 0) return;
  std::remove(files[2].c_str());
  std::remove(files[1].c_str());
}

// Which of the database's files stand now.
std::array<bool, 4> files_present(const std::filesystem::path& path) {
  const std::array<std::filesystem::path, 4> files = database_files(path);
  std::array<bool, 4> present{};
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    present[i] = ::lstat(files[i].c_str(), &info) == 0;
  }
  return present;
}

// Whether the write-ahead log beside `path` holds nothing: missing or empty.
bool log_is_empty(const std::filesystem::path& path) {
  struct stat info {};
  const std::filesystem::path log = database_files(path)[1];
  return ::lstat(log.c_str(), &info) != 0 || (S_ISREG(info.st_mode) && info.st_size == 0);
}

// After an open that failed (a full disk, a folder it may not write): the empty database, log and
// journal files it made hold nothing, and neither does the part of a shared-memory index it made
// beside an empty log (a full disk leaves one of a few bytes, which every later reader would try
// to grow): they would only be left behind. When the file system refused the open's writes
// (`io_failure`), a database file it made holds no more than a part of the schema: it goes too,
// with all it made beside it.
void remove_files_made(const std::filesystem::path& path, const std::array<bool, 4>& existed,
                       bool io_failure) {
  const std::array<std::filesystem::path, 4> files = database_files(path);
  const bool made_database = io_failure && !existed[0];
  const bool empty_log = log_is_empty(path);
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    if (existed[i] || ::lstat(files[i].c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool shared_memory = i == 2;
    if (made_database || info.st_size == 0 || (shared_memory && empty_log)) {
      std::remove(files[i].c_str());
    }
  }
}

// SQLite would fail on a link at those names, and reads a journal it finds (a FIFO there blocks
// it): anything at those names that is not a regular file (a link, a FIFO, a socket) is moved
// aside first; a link is moved as it is, never followed. A folder at the database's own name, or
// a file with other hard links at any of them, is an error that names it.
Result<void, DbError> clear_special_files(const std::filesystem::path& path) {
  for (const std::filesystem::path& file : database_files(path)) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) continue;
    TW_RETURN_IF_ERROR(refuse_hard_link(file, info));
    if (S_ISREG(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      return fail(DbError::text(fmt::format("{} is a folder, not a database file", shown(file))));
    }
    TW_RETURN_IF_ERROR(move_aside(file));
  }
  remove_stale_read_only_log(path);
  return {};
}

struct KeptRepo {
  int64_t id = 0;
  std::string alias, root, created;
};

// Every row of `repos`, or the first error met reading them (a row lost would lose its id).
Result<std::vector<KeptRepo>, DbError> read_repos_to_keep(Database& db) {
  TW_TRY(read, store::detail::DatabaseAccess::prepare(
                   db,
                   "SELECT id, CAST(alias AS TEXT), CAST(root_path AS TEXT), "
                   "CAST(created_at AS TEXT) FROM repos"));
  std::vector<KeptRepo> repos;
  while (true) {
    TW_TRY(row, read.step());
    if (!row) return repos;
    KeptRepo repo;
    TW_TRY(id, read.column_int64(0));
    TW_TRY(alias, read.column_text(1));
    TW_TRY(root, read.column_text(2));
    TW_TRY(created, read.column_text(3));
    repos.push_back({id, std::move(alias), std::move(root), std::move(created)});
  }
}

}  // namespace

Database::Database(sqlite3* conn)
    : conn_(conn), cache_(std::make_unique<store::detail::StatementCache>()) {}

Database::Database(Database&&) noexcept = default;

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    cache_.reset();  // finalise the statements before their connection closes
    conn_ = std::move(other.conn_);
    build_ = std::move(other.build_);    // a build's file goes once its connection is closed
    folder_ = std::move(other.folder_);  // the folder once nothing reaches files through it
    cache_ = std::move(other.cache_);
    load_mode_ = std::exchange(other.load_mode_, LoadMode::RowByRow);
    bulk_text_upto_ = std::exchange(other.bulk_text_upto_, 0);
    writer_wait_ = other.writer_wait_;
  }
  return *this;
}

Database::~Database() = default;

template <class Open>
Result<Database, DbError> Database::open_held(const std::filesystem::path& path, Open open) {
  TW_TRY(held, store::detail::hold(path));
  Result<Database, DbError> db = open(held.name);
  if (db) db->folder_ = std::move(held.folder);
  return db;
}

Result<Database, DbError> Database::open_fresh_index_db(const std::filesystem::path& path) {
  return open_held(
      path, [](const std::filesystem::path& held) { return open_once(held, /*mark_run=*/true); });
}

Result<Database, DbError> Database::open_once(const std::filesystem::path& path, bool mark_run) {
  TW_TRY(conn, open_connection(path));
  TW_RETURN_IF_ERROR(set_up_index_db(conn.get(), path));
  Database db(conn.release());
  if (mark_run) db.mark_run_started();
  return db;
}

Result<Database, DbError> Database::open(const std::filesystem::path& path) {
  return open_held(
      path, [](const std::filesystem::path& held) { return open_index(held, /*mark_run=*/true); });
}

Result<Database, DbError> Database::open_index(const std::filesystem::path& path, bool mark_run) {
  store::detail::remove_abandoned_builds(path);
  TW_RETURN_IF_ERROR(clear_special_files(path));
  const std::array<bool, 4> existed = files_present(path);
  auto first = open_once(path, mark_run);
  if (first) return first;
  if (!first.error().is_unusable_file()) {
    remove_files_made(path, existed, first.error().is_io_failure());
    return first;
  }
  log::warn(kTarget, "Index database could not be opened, recreating: {} ({})", shown(path),
            first.error().message);
  // A failed migration means the file held our tables only (others are refused before): an
  // index this program wrote, deleted. Any other file is moved aside, never deleted.
  const bool ours = first.error().kind == DbErrorKind::MigrationFailed;
  for (const std::filesystem::path& file : database_files(path)) {
    if (ours) {
      remove_ignoring_errors(file);
    } else {
      TW_RETURN_IF_ERROR(move_aside(file));
    }
  }
  return open_once(path, mark_run);
}

void Database::mark_run_started() {
  auto unfinished = store::detail::run_unfinished(conn_.get());
  if (unfinished && *unfinished) return;
  // A writer that cannot mark the file (read-only, full, or another writer holding the lock) is
  // let go on: what it cannot write it cannot damage either, and the other writer marked it.
  const int busy_timeout = set_busy_timeout(kFirstWriterWaitMs);
  auto marked = execute_batch(store::schema::kMarkRunStarted);
  set_busy_timeout(busy_timeout);
  if (!marked) log::debug(kTarget, "Index run not marked as started: {}", marked.error().message);
}

Result<void, DbError> Database::mark_run_finished() {
  TW_TRY(unfinished, store::detail::run_unfinished(conn_.get()));
  if (!unfinished) return {};
  return execute_batch(store::schema::kMarkRunFinished);
}

Result<void, DbError> Database::mark_damage_found(const std::filesystem::path& named) {
  TW_TRY(held, store::detail::hold(named));
  const std::filesystem::path& path = held.name;
  // The engine would fail on a link at any of these names, and write through another hard link.
  for (const std::filesystem::path& file : database_files(path)) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 ? !S_ISREG(info.st_mode) : file == path) {
      return fail(DbError::text(fmt::format("{} is not a regular file", shown(file))));
    }
    TW_RETURN_IF_ERROR(refuse_hard_link(file, info));
  }
  const std::array<bool, 4> existed = files_present(path);
  Result<void, DbError> marked = [&]() -> Result<void, DbError> {
    TW_TRY(conn, open_connection(path, /*create=*/false));
    // A writer holding the lock now is let be: the file stays as it is, as a read-only one does.
    sqlite3_busy_timeout(conn.get(), kFirstWriterWaitMs);
    TW_TRY(unfinished, store::detail::run_unfinished(conn.get()));
    if (unfinished) return {};
    return exec_batch(conn.get(), store::schema::kMarkRunStarted);
  }();
  // What the connection made beside a file it could not write holds nothing.
  if (!marked) remove_files_made(path, existed, /*io_failure=*/false);
  return marked;
}

Result<void, DbError> Database::check_content() {
  const char* name = sqlite3_db_filename(conn_.get(), "main");
  const std::string path = shown(name != nullptr ? name : "");
  TW_RETURN_IF_ERROR(store::detail::refuse_changed_columns(conn_.get(), path, SchemaKind::Index));
  return store::detail::check_index_content(conn_.get(), path);
}

Result<void, DbError> Database::rebuild_fulltext() {
  return execute_batch("INSERT INTO nodes_fts(nodes_fts) VALUES('rebuild');");
}

Result<void, DbError> Database::recreate(const DbError& reason) {
  const char* name = sqlite3_db_filename(conn_.get(), "main");
  const std::string path = name != nullptr ? name : "";
  const std::string path_shown = shown(path);
  // Every registered repository is kept with its id, or nothing is emptied: callers hold the ids.
  auto repos = read_repos_to_keep(*this);
  if (!repos) {
    DbError error = repos.error();
    error.message =
        fmt::format("cannot keep the registered repositories of {}: {}", path_shown, error.message);
    return fail(std::move(error));
  }
  log::warn(kTarget, "Index database is damaged, recreating: {} ({})", path_shown, reason.message);
  cache_ = std::make_unique<store::detail::StatementCache>();
  load_mode_ = LoadMode::RowByRow;
  bulk_text_upto_ = 0;
  // Resetting empties the file in place, damaged or not, and keeps this connection usable.
  sqlite3_db_config(conn_.get(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
  auto emptied = exec_batch(conn_.get(), "VACUUM;");
  sqlite3_db_config(conn_.get(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  if (!emptied) return emptied;
  TW_RETURN_IF_ERROR(set_up_index_db(conn_.get(), path));
  for (const KeptRepo& repo : *repos) {
    TW_RETURN_IF_ERROR(
        execute("INSERT INTO repos (id, alias, root_path, created_at) "
                "VALUES (?1, ?2, ?3, ?4)",
                {repo.id, repo.alias, repo.root, repo.created}));
  }
  // The emptied file is whole only once a run has filled it again.
  mark_run_started();
  return {};
}

Result<Database, DbError> Database::open_existing(const std::filesystem::path& path) {
  return open_held(path, [](const std::filesystem::path& held) { return read_existing(held); });
}

Result<Database, DbError> Database::read_existing(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return fail(
        DbError::sqlite(SQLITE_CANTOPEN, fmt::format("{}: {}", shown(path), os_error_text(errno))));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(DbError::text(fmt::format("{} is not a database file", shown(path))));
  }
  TW_RETURN_IF_ERROR(refuse_hard_link(path, info));
  // With no log beside it, nobody writes the file now: it is read as it stands, which creates no
  // log or shared-memory file. Otherwise the log is read through the files that are there.
  bool companions = false;
  for (const std::filesystem::path& file : database_files(path)) {
    if (file == path || ::lstat(file.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode)) {
      return fail(DbError::text(fmt::format("{} is not a regular file", shown(file))));
    }
    TW_RETURN_IF_ERROR(refuse_hard_link(file, info));
    companions = true;
  }
  auto read = [&](bool immutable) -> Result<Database, DbError> {
    TW_TRY(conn, open_read_only_connection(path, immutable));
    TW_RETURN_IF_ERROR(exec_batch(conn.get(), store::schema::kSettingsBatch));
    // A command that reads passes over much of the file once: pages mapped from it would stay
    // resident for the whole run, while pages read go through the bounded page cache.
    TW_RETURN_IF_ERROR(exec_batch(conn.get(), "PRAGMA mmap_size = 0;"));
    TW_RETURN_IF_ERROR(refuse_foreign_tables(conn.get(), path, SchemaKind::Index));
    TW_RETURN_IF_ERROR(refuse_foreign_objects(conn.get(), path, SchemaKind::Index));
    TW_RETURN_IF_ERROR(store::detail::check_index_on_open(conn.get(), path));
    return Database(conn.release());
  };
  Result<Database, DbError> db = read(/*immutable=*/!companions);
  // A log that holds nothing beside a shared-memory index that cannot be grown (a full disk, a
  // file size limit, a folder it may not write): the file alone is the index.
  if (!db && companions && db.error().is_io_failure() && log_is_empty(path)) {
    return read(/*immutable=*/true);
  }
  return db;
}

bool Database::take_damage() { return store::detail::take_damage_note(conn_.get()); }

Result<void, DbError> Database::move_aside_files(const std::filesystem::path& named) {
  TW_TRY(held, store::detail::hold(named));
  for (const std::filesystem::path& file : database_files(held.name)) {
    TW_RETURN_IF_ERROR(move_aside(file));
  }
  return {};
}

bool Database::is_read_only() const { return sqlite3_db_readonly(conn_.get(), "main") == 1; }

Result<Database, DbError> Database::open_memory_db(const std::filesystem::path& path) {
  return open_held(path, [](const std::filesystem::path& held) { return open_memory(held); });
}

Result<Database, DbError> Database::open_memory(const std::filesystem::path& path) {
  TW_RETURN_IF_ERROR(clear_special_files(path));
  auto once = [&]() -> Result<Database, DbError> {
    TW_TRY(conn, open_connection(path));
    TW_RETURN_IF_ERROR(exec_batch(conn.get(), store::schema::kSettingsBatch));
    TW_RETURN_IF_ERROR(refuse_foreign_tables(conn.get(), path, SchemaKind::Memory));
    TW_RETURN_IF_ERROR(refuse_foreign_objects(conn.get(), path, SchemaKind::Memory));
    TW_RETURN_IF_ERROR(exec_batch(conn.get(), store::schema::kMemorySchemaBatch));
    TW_RETURN_IF_ERROR(check_pages(conn.get()));
    return Database(conn.release());
  };
  const std::array<bool, 4> existed = files_present(path);
  auto first = once();
  if (first) return first;
  if (!first.error().is_unusable_file()) {
    remove_files_made(path, existed, first.error().is_io_failure());
    return first;
  }
  // What the sessions and observations were is kept in the file moved aside; the server starts
  // on a fresh one rather than not at all.
  log::warn(kTarget, "Memory database could not be opened, starting a fresh one: {} ({})",
            shown(path), first.error().message);
  for (const std::filesystem::path& file : database_files(path)) {
    TW_RETURN_IF_ERROR(move_aside(file));
  }
  return once();
}

Result<void, DbError> Database::move_aside_path(const std::filesystem::path& path) {
  TW_TRY(held, store::detail::hold(path));
  return move_aside(held.name);
}

std::optional<uint64_t> Database::recorded_size() const {
  // The header's first 100 bytes: the magic text, the page size at 16 (1 standing for 65536),
  // the change counter at 24, the page count at 28 and, at 92, the change counter the page count
  // is valid for. Read past the page cache, which holds the header as the last transaction saw it.
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(conn_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return std::nullopt;
  }
  std::array<unsigned char, 100> header{};
  // Through the connection's memory map, a page past the end of a cut file raises SIGBUS.
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK ||
      size < static_cast<sqlite3_int64>(header.size())) {
    return std::nullopt;
  }
  constexpr std::string_view kMagic("SQLite format 3\0", 16);
  if (file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK ||
      std::string_view(reinterpret_cast<const char*>(header.data()), kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  const auto big_endian = [&](size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | header[at + i];
    return value;
  };
  uint64_t page_size = big_endian(16, 2);
  if (page_size == 1) page_size = 65536;
  if (big_endian(24, 4) != big_endian(92, 4)) return std::nullopt;
  return page_size * big_endian(28, 4);
}

void Database::keep_companions_on_close() {
  if (!conn_) return;  // moved from: nothing to close
  int persist = 1;
  sqlite3_file_control(conn_.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

Result<Statement, DbError> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v2(conn_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(store::detail::engine_error(conn_.get(), rc));
  }
  return Statement(conn_.get(), stmt, nullptr, std::string());
}

Result<Statement, DbError> Database::prepare_cached(std::string_view sql) {
  if (store::detail::StmtPtr cached = cache_->take(sql)) {
    return Statement(conn_.get(), cached.release(), cache_.get(), std::string(sql));
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(conn_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(store::detail::engine_error(conn_.get(), rc));
  }
  return Statement(conn_.get(), stmt, cache_.get(), std::string(sql));
}

Result<void, DbError> Database::execute_batch(std::string_view sql) {
  return exec_batch(conn_.get(), std::string(sql).c_str());
}

Result<int64_t, DbError> Database::execute(std::string_view sql,
                                           std::initializer_list<SqlValue> params) {
  TW_TRY(stmt, prepare(sql));
  TW_RETURN_IF_ERROR(stmt.bind_all(params));
  return stmt.execute();
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(conn_.get()); }

bool Database::is_autocommit() const { return sqlite3_get_autocommit(conn_.get()) != 0; }

Result<int64_t, DbError> Database::data_version() {
  TW_TRY(stmt, prepare("PRAGMA data_version"));
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<int64_t, DbError> Database::user_version() {
  TW_TRY(stmt, prepare("PRAGMA user_version"));
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<void, DbError> Database::set_user_version(int64_t version) {
  TW_TRY(stmt, prepare(fmt::format("PRAGMA user_version = {}", version)));
  TW_TRY(found, stmt.step());
  (void)found;
  return {};
}

std::optional<Database> Database::reader() const {
  // A first build holds its file exclusively: a second connection would only wait for it.
  if (build_) return std::nullopt;
  const char* held_name = sqlite3_db_filename(conn_.get(), "main");
  if (held_name == nullptr || *held_name == '\0') return std::nullopt;
  // A folder of its own: the reader may outlive this connection.
  std::optional<store::detail::HeldName> again =
      store::detail::hold_again(folder_.get(), held_name);
  if (!again) return std::nullopt;
  const char* name = again->name.c_str();
  ConnPtr conn;
  if (is_read_only()) {
    // Opened as this one was: a file read as it stands (no log beside it, or a log that cannot
    // be shared) is read so again, which creates no log or shared-memory file.
    auto opened =
        open_read_only_connection(name, sqlite3_uri_boolean(held_name, "immutable", 0) != 0);
    if (!opened) return std::nullopt;
    conn = std::move(*opened);
  } else {
    sqlite3* raw = nullptr;
    // Not through a link: one put at the database's name since it was opened leads elsewhere.
    const int rc = sqlite3_open_v2(
        name, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    conn.reset(raw);
    if (rc != SQLITE_OK) return std::nullopt;
  }
  sqlite3_extended_result_codes(conn.get(), 1);
  sqlite3_busy_timeout(conn.get(), kBusyTimeoutMs);
  // 64 pages of 4 KiB, reused as the reads go on; pages come from the file, not a map.
  if (!exec_batch(conn.get(), "PRAGMA mmap_size = 0; PRAGMA cache_size = -256;")) {
    return std::nullopt;
  }
  Database reader(conn.release());
  reader.folder_ = std::move(again->folder);
  return reader;
}

int Database::set_busy_timeout(int ms) {
  int previous = store::detail::kBusyTimeoutMs;
  if (auto stmt = prepare("PRAGMA busy_timeout"); stmt) {
    if (auto found = stmt->step(); found && *found) {
      if (auto value = stmt->column_int64(0); value) previous = static_cast<int>(*value);
    }
  }
  sqlite3_busy_timeout(conn_.get(), ms);
  return previous;
}

void Database::log_writer_wait() const {
  const char* name = sqlite3_db_filename(conn_.get(), "main");
  log::info(kTarget, "Waiting for another writer of {} to finish (up to {}s)",
            shown(name != nullptr ? name : ""), writer_wait_.count() / 1000);
}

// The write lock is taken at once: a transaction that read first and wrote later could not wait for
// another writer (its snapshot would be stale) and would fail at once instead of waiting.
Result<void, DbError> Database::begin() {
  return wait_for_write_lock([this] { return execute_batch("BEGIN IMMEDIATE"); });
}

Result<void, DbError> Database::commit() {
  auto ok = is_bulk_loading() ? finish_bulk_load() : Result<void, DbError>();
  if (ok) ok = execute_batch("COMMIT");
  if (!ok && !is_autocommit()) {
    if (auto rolled_back = rollback(); !rolled_back) {
      log::debug(kTarget, "Rollback after a failed commit failed: {}",
                 to_string(rolled_back.error()));
    }
  }
  return ok;
}

Result<void, DbError> Database::rollback() {
  // The rollback restores what the load dropped; the cache size is no part of the transaction.
  const LoadMode mode = std::exchange(load_mode_, LoadMode::RowByRow);
  bulk_text_upto_ = 0;
  Result<void, DbError> rolled_back = execute_batch("ROLLBACK");
  if (mode == LoadMode::Bulk) {
    if (auto restored = execute_batch(store::schema::kSettingsCacheSize); !restored) {
      log::debug(kTarget, "Cache size not restored after a bulk load: {}",
                 to_string(restored.error()));
    }
  }
  return rolled_back;
}

Result<Transaction, DbError> Database::transaction() {
  TW_RETURN_IF_ERROR(begin());
  return Transaction(this);
}

Result<void, DbError> Database::checkpoint() {
  return execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ == nullptr || db_->is_autocommit()) return;
  if (auto rolled_back = db_->rollback(); !rolled_back) {
    log::debug(kTarget, "Rollback of an unfinished transaction failed: {}",
               to_string(rolled_back.error()));
  }
}

Result<void, DbError> Transaction::commit() {
  Database* db = std::exchange(db_, nullptr);
  TW_CHECK(db != nullptr, "commit of a finished transaction");
  return db->commit();
}

Result<void, DbError> Transaction::rollback() {
  Database* db = std::exchange(db_, nullptr);
  TW_CHECK(db != nullptr, "rollback of a finished transaction");
  return db->rollback();
}

}  // namespace tw
