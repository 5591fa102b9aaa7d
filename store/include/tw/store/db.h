// Database: one SQLite connection of the index database (`open`) or the memory database
// (`open_memory_db`) with its cache of prepared statements: opening, building and publishing the
// file, transactions, bulk loads, versions, checkpoints and repairs. The rows are read and written
// by the free functions of the store's modules on it (repos.h, files.h, nodes.h, edges.h,
// search.h, rows.h, memory_rows.h). Move-only; dropping it finalises the cached statements and
// closes the connection. One thread at a time; no lock of its own. Results are owned by the
// caller.
//
// Every way of reaching a database by its path (the opens, builds, moving aside, the damage mark)
// first holds the folder of the path, not through a link: a link there is refused with an error
// naming it and left as it is. The database's files are then reached through that folder only,
// however its path changes meanwhile. A database file (or log, journal, shared memory) with other
// hard links is refused as `safe_file` refuses one (`safe_file::kHardLinked`), since writing it
// would change the other name's file. Messages name the files by their paths.
#pragma once

#include "tw/core/result.h"
#include "tw/core/unique_fd.h"
#include "tw/store/error.h"
#include "tw/store/statement.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;

namespace tw {

namespace store::detail {
class StatementCache;
struct Build;
struct DatabaseAccess;
struct SqliteClose {
  void operator()(sqlite3* db) const noexcept;
};
}  // namespace store::detail

class Transaction;
struct DatabaseTestAccess;

class Database {
 public:
  /// Opens (creating when missing) the index database at `path`, whose folder must exist, and marks
  /// a run open in it until `mark_run_finished`. A file that is not a database, is damaged (a bad
  /// root page, a table whose columns are not this program's; after a run that did not finish,
  /// any bad page or row of the wrong type), fails a migration or holds triggers, views or indexes
  /// this program did not make is logged, deleted (its own, after a failed migration) or moved
  /// aside with its companions, and created afresh, once. Any other failure (busy, locked,
  /// permissions, a missing folder) is returned and deletes nothing. What the open checks costs the
  /// same whatever the file holds, except after a run that did not finish.
  static Result<Database, DbError> open(const std::filesystem::path& path);
  /// Opens the existing index database at `path` read-only, for a command that reads it: nothing
  /// is written, created, deleted or moved (without a log beside it, the file is read as it
  /// stands and no log is made). A missing file is an error; one that is damaged or not to be
  /// trusted, or whose tables or columns are not this program's, is an unusable-file error
  /// (`DbError::is_unusable_file`), found as `open` finds it. A file that needs a migration counts
  /// as such. Damage further in is found by the reads that meet it.
  static Result<Database, DbError> open_existing(const std::filesystem::path& path);
  /// One attempt: connection, settings, index schema, migrations, then the checks of `open` (a
  /// failure is an unusable-file error), and the mark of a run. No deletion, no log line.
  static Result<Database, DbError> open_fresh_index_db(const std::filesystem::path& path);
  /// Opens (creating when missing) the memory database: settings and memory schema, no
  /// migrations. A file holding tables of another program is refused as it is; one that is damaged
  /// or holds triggers, views or indexes this program did not make is logged, moved aside
  /// (".corrupt", ".corrupt.N") with its companions, and created afresh, once.
  static Result<Database, DbError> open_memory_db(const std::filesystem::path& path);

  // A first index built where nobody else reads it, then put in place whole. The build is a new
  // file beside `path` whose name no open takes for an index, locked by this process while it
  // lives; it writes no journal to disk and never syncs, since a build that dies leaves nothing
  // anyone reads: the file is removed when the handle is dropped unpublished, or by the next open
  // when the process was killed.
  /// A build for `path`, set up as `open` sets up a new file (schema, settings), or none when
  /// anything stands at `path` or at its -wal or -shm name (then `open` is the way).
  static Result<std::optional<Database>, DbError> open_build(const std::filesystem::path& path);
  /// A second, read-only connection to this database's file that maps nothing and caches few
  /// pages, for a long read on another thread; none for a database without a file, a build, or
  /// when it cannot be opened. A read-only connection's reader opens the file as it was opened.
  std::optional<Database> reader() const;
  /// Whether a statement of this connection met damage (`DbError::is_damage`) since the last
  /// call: a read of a damaged page or of a value of the wrong type. Clears the note.
  bool take_damage();
  /// Moves the index database at `path` and its companions aside (".corrupt", ".corrupt.N"),
  /// each with a warning; what is not there is left out. For a file found damaged while it was
  /// served, once every connection to it is closed.
  static Result<void, DbError> move_aside_files(const std::filesystem::path& path);
  /// Whether the connection cannot write (opened by `open_existing`).
  bool is_read_only() const;
  /// Whether this handle is a build not yet put in place.
  bool is_build() const { return build_ != nullptr; }
  /// Moves whatever stands at `path` (a file of any kind, a folder, a link) aside as
  /// `move_aside_files` moves each file, with a warning; nothing when nothing stands there.
  static Result<void, DbError> move_aside_path(const std::filesystem::path& path);
  /// The size the header of this connection's database file records (page count times page size,
  /// as a connection reads it once the log is copied in), read from the file itself through the
  /// connection's own file handle: opening and closing another descriptor of the file would drop
  /// the locks the connection holds on it. None when the file holds no valid header (a file
  /// shorter than one is not read: the read may go through the connection's memory map).
  std::optional<uint64_t> recorded_size() const;
  /// Makes the closing of this connection leave the log and shared-memory files at the database's
  /// names alone: for a file that was moved aside or removed while open, whose names may by then
  /// belong to a new database.
  void keep_companions_on_close();
  /// Puts a build in place: writes it in write-ahead-log mode, closes and syncs it, renames it to
  /// its final name unless something stands there by now, syncs the folder and opens the final
  /// name as `open` does. None when another index stands there by now; the build is then removed
  /// and whatever stands at the final name is left as it is. A rename that fails otherwise is an
  /// error naming both files and the system's reason (the build is removed too).
  static Result<std::optional<Database>, DbError> publish(Database build);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  int64_t last_insert_rowid() const;
  /// Whether no transaction is open.
  bool is_autocommit() const;
  /// A number that changes whenever another connection commits to the database; inside a
  /// transaction, that of its snapshot ("PRAGMA data_version").
  Result<int64_t, DbError> data_version();
  /// The number the index's writer keeps in the file's header ("PRAGMA user_version"): 0 in a
  /// new file.
  Result<int64_t, DbError> user_version();
  Result<void, DbError> set_user_version(int64_t version);

  /// How long a write waits for the write lock while another connection holds it: long enough
  /// for another index run's whole write.
  static constexpr std::chrono::milliseconds kWriterWait = std::chrono::minutes(10);
  /// Sets how long `begin` and the writes of the repository rows (`store::repos`) wait for another
  /// connection's write lock (`kWriterWait` unless set); every other statement waits the busy
  /// timeout.
  void set_writer_wait(std::chrono::milliseconds wait) { writer_wait_ = wait; }

  // Transactions: "BEGIN IMMEDIATE" (the write lock taken at once, waiting up to the writer wait
  // for another writer, with one log line when it has to wait), "COMMIT", "ROLLBACK". A failed
  // commit is rolled back.
  Result<void, DbError> begin();
  Result<void, DbError> commit();
  Result<void, DbError> rollback();
  /// Begins a transaction that rolls back when dropped uncommitted.
  Result<Transaction, DbError> transaction();
  /// Copies the write-ahead log into the database and truncates it (after a large run).
  Result<void, DbError> checkpoint();

  // Repairs of a damaged index database, outside a transaction.
  /// Builds the full-text index again from the rows of `nodes`.
  Result<void, DbError> rebuild_fulltext();
  /// Empties the database in place and creates the schema again, keeping the registered
  /// repositories (their ids too) when they can be read; logs one warning with `reason`.
  Result<void, DbError> recreate(const DbError& reason);
  /// Marks the run that the writing open began as finished: the file is whole, and the next open
  /// need not read it all. Nothing when no run is marked.
  Result<void, DbError> mark_run_finished();
  /// Marks the index database at `path` for the whole check at its next writing open, as a run
  /// that did not finish marks it, so that the next index run or server start repairs or rebuilds
  /// it: for damage a read met, which the open's own checks do not reach. Writes the file header
  /// only, on a connection of its own; a file that cannot be written now (read-only, a full disk,
  /// another writer's lock) stays as it is, and the error says why.
  static Result<void, DbError> mark_damage_found(const std::filesystem::path& path);
  /// Reads the whole file: every page is sound and every row's values are of the types the reads
  /// take, and the tables' columns are this program's. Its cost grows with the index: for a
  /// diagnosis, not for every open.
  Result<void, DbError> check_content();

  // Bulk load, inside an open transaction. When the file, node and edge tables are empty (`Bulk`),
  // drops the secondary indexes of nodes and edges and the full-text insert trigger; node inserts
  // then skip the full-text bookkeeping, and the finish creates them again with their schema
  // statements and fills the full-text index from the rows. Otherwise (`DeferredText`) drops the
  // full-text triggers, notes the changed nodes in temporary tables and applies the notes to the
  // full-text index at the finish, in one statement per kind of change. `finish_bulk_load` (which
  // `commit` runs when it was not called) restores the triggers. Either way the rows, index entries
  // and full-text content equal those of writing row by row.
  enum class LoadMode { RowByRow, DeferredText, Bulk };
  /// The mode begun (`RowByRow`, with nothing changed, outside a transaction).
  Result<LoadMode, DbError> begin_bulk_load();
  Result<void, DbError> finish_bulk_load();
  /// In a `Bulk` load, adds the nodes written since the last call to the full-text index (one
  /// statement), so that the finish indexes only the rest; a node that later replaces one of them
  /// takes its entry out. Nothing in the other modes. The full-text content and search results
  /// equal those of one pass at the finish.
  Result<void, DbError> index_bulk_text();
  LoadMode load_mode() const { return load_mode_; }
  bool is_bulk_loading() const { return load_mode_ != LoadMode::RowByRow; }

 private:
  // The statements are reached through `DatabaseTestAccess` ("tw/store/test_access.h"): by tests
  // and benchmarks, to look into or damage a file, and by the store's own free functions (its row
  // modules) through `DatabaseAccess`, which adds the helpers below. No other library runs
  // statements of its own.
  friend struct store::detail::DatabaseAccess;
  friend struct DatabaseTestAccess;

  Result<Statement, DbError> prepare(std::string_view sql);
  /// A statement from the connection's cache (16 statements, least recently used finalised).
  Result<Statement, DbError> prepare_cached(std::string_view sql);
  /// Runs one or more statements, discarding their rows.
  Result<void, DbError> execute_batch(std::string_view sql);
  /// Prepares, binds (counts checked) and runs one statement; gives the rows it changed.
  Result<int64_t, DbError> execute(std::string_view sql,
                                   std::initializer_list<SqlValue> params = {});
  sqlite3* connection() const { return conn_.get(); }

  explicit Database(sqlite3* conn);
  /// `open`, with or without marking a run open (a build put in place is a finished run's).
  static Result<Database, DbError> open_index(const std::filesystem::path& path, bool mark_run);
  static Result<Database, DbError> open_once(const std::filesystem::path& path, bool mark_run);
  /// `open_existing` and `open_memory_db` on a held name.
  static Result<Database, DbError> read_existing(const std::filesystem::path& path);
  static Result<Database, DbError> open_memory(const std::filesystem::path& path);
  /// Runs `open` on the name of `path` below its held folder (`store::detail::hold`), and gives
  /// the database opened the folder to keep.
  template <class Open>
  static Result<Database, DbError> open_held(const std::filesystem::path& path, Open open);
  /// Marks a run open in the file unless one is; a file that cannot be written stays unmarked.
  void mark_run_started();
  /// `read` on a private reader (`reader`) when no transaction is open, so that a read passing
  /// over a whole index leaves none of its pages in this connection's cache, read-only or not; on
  /// this connection when there is no reader or the private read failed (the log's shared index
  /// unreadable, say).
  template <class Read>
  auto read_privately(Read read) -> decltype(read(*this)) {
    if (is_autocommit()) {
      if (std::optional<Database> reader = this->reader()) {
        if (auto result = read(*reader)) return result;
      }
    }
    return read(*this);
  }
  /// Runs `write`, which takes the write lock before it changes anything, so that it waits up to
  /// the writer wait while another connection holds the lock, logging once that it waits.
  template <class Write>
  auto wait_for_write_lock(Write write) -> decltype(write()) {
    const int busy_timeout = set_busy_timeout(kFirstWriterWaitMs);
    auto result = write();
    if (!result && result.error().is_busy_or_locked()) {
      log_writer_wait();
      set_busy_timeout(static_cast<int>(std::min<int64_t>(writer_wait_.count(), INT32_MAX)));
      result = write();
    }
    set_busy_timeout(busy_timeout);
    return result;
  }
  /// A short first wait, so that a lock held only for a moment is taken without a log line.
  static constexpr int kFirstWriterWaitMs = 100;
  /// Sets the connection's busy timeout; gives the one it had.
  int set_busy_timeout(int ms);
  void log_writer_wait() const;

  /// The folder of the database's file, held while the connection lives: the connection reaches
  /// its files through it (see "db/held_folder.h"). Declared first so that it closes last.
  UniqueFd folder_;
  // Declared before the connection so that a build's file is removed after the connection closes.
  std::unique_ptr<store::detail::Build> build_;
  std::unique_ptr<sqlite3, store::detail::SqliteClose> conn_;
  // Declared after the connection so that the statements are finalised before it closes.
  std::unique_ptr<store::detail::StatementCache> cache_;
  LoadMode load_mode_ = LoadMode::RowByRow;
  /// In a `Bulk` load: the highest node id whose full-text entry is written (0: none yet).
  int64_t bulk_text_upto_ = 0;
  std::chrono::milliseconds writer_wait_ = kWriterWait;
};

/// An open transaction of one `Database`; rolls back when dropped without `commit`.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  /// Commits; a failed commit is rolled back and its error returned.
  Result<void, DbError> commit();
  Result<void, DbError> rollback();

 private:
  friend class Database;
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;
};

}  // namespace tw
