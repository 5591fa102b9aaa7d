/*
 * Tests the storage layer's `Database`: how it opens index and memory files, their schema and
 * settings, migrations of older index files, and how it responds to damaged, foreign, linked or
 * locked files. The small query helpers read through `DatabaseTestAccess` on the handle under
 * test. `run_sql` and `write_old_database` instead change files through a raw SQLite connection of
 * their own, so the next open meets content `Database` did not write. `PageReadCounter` sits
 * between SQLite and the default file system to count reads. Later tests cover the statement API,
 * error mapping, data versions and transactions.
 */
#include "tw/store/db.h"

#include "tw/core/log.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include "store_fixture.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tw {
namespace {

using store::testing::IndexDbTest;
using store::testing::make_node;

// Prepares the statement, steps once and returns column 0 as an integer, or -1 when it cannot be
// read as one. The checks are EXPECT rather than ASSERT, so a failing query is reported and the
// test keeps going.
int64_t pragma(Database& db, std::string_view sql) {
  auto stmt = DatabaseTestAccess::prepare(db, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->column_int64(0).value_or(-1);
}

std::string pragma_text(Database& db, std::string_view sql) {
  auto stmt = DatabaseTestAccess::prepare(db, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->column_text(0).value_or("?");
}

// Lists the schema objects of one type, sorted by name, so whole vectors can be compared with
// literal lists. Names starting with sqlite_ are left out; these are the engine's own objects,
// such as automatic indexes for UNIQUE constraints.
std::vector<std::string> schema_names(Database& db, std::string_view type) {
  auto stmt = DatabaseTestAccess::prepare(
      db,
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_TRUE(stmt);
  stmt->bind_text(1, type);
  std::vector<std::string> names;
  while (stmt->step().value_or(false)) names.push_back(stmt->column_text(0).value());
  return names;
}

std::vector<std::string> column_names(Database& db, std::string_view table) {
  // The rows are ordered by cid, which is declaration order. Columns added by a migration
  // therefore come last, and tests check them with `size()` and `back()`.
  auto stmt =
      DatabaseTestAccess::prepare(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt);
  stmt->bind_text(1, table);
  std::vector<std::string> names;
  while (stmt->step().value_or(false)) names.push_back(stmt->column_text(0).value());
  return names;
}

// Matches one whole captured log line exactly, so the expected warnings must include their prefix
// and the full paths.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Overwrites whatever is at the path with raw bytes. Tests use it to put non-database content at a
// database or companion name.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

TEST(IndexDatabase, CreatesTheWholeSchemaWithItsSettings) {
  testing::TempRepo dir;
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(pragma_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(pragma(*db, "PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(pragma(*db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(pragma(*db, "PRAGMA temp_store"), 2);   // MEMORY
  // A negative cache_size is a size in KiB rather than a page count: -128000 asks for about 128000
  // KiB of page cache.
  EXPECT_EQ(pragma(*db, "PRAGMA cache_size"), -128000);
  // 268435456 bytes is 2^28, i.e. 256 MiB of memory-mapped I/O.
  EXPECT_EQ(pragma(*db, "PRAGMA mmap_size"), 268435456);

  // `nodes_fts` is an FTS5 table; the four entries that follow it are the shadow tables FTS5
  // creates to store its index.
  EXPECT_EQ(
      schema_names(*db, "table"),
      (std::vector<std::string>{"edges", "files", "nodes", "nodes_fts", "nodes_fts_config",
                                "nodes_fts_data", "nodes_fts_docsize", "nodes_fts_idx", "repos"}));
  // The three triggers on `nodes` keep the external-content full-text table in step with the rows.
  EXPECT_EQ(schema_names(*db, "trigger"),
            (std::vector<std::string>{"nodes_ad", "nodes_ai", "nodes_au"}));
  EXPECT_EQ(schema_names(*db, "index"),
            (std::vector<std::string>{"idx_edges_file_path", "idx_edges_kind", "idx_edges_source",
                                      "idx_edges_target", "idx_files_hash", "idx_files_repo",
                                      "idx_nodes_file", "idx_nodes_fqn", "idx_nodes_kind",
                                      "idx_nodes_name", "idx_nodes_pagerank", "idx_nodes_parent"}));
  // Twenty-four columns, with `name_words` last. The migration tests below rely on this count and
  // on that final position.
  EXPECT_EQ(
      column_names(*db, "nodes"),
      (std::vector<std::string>{
          "id",          "file_id",    "repo_id",    "fqn",        "kind",        "name",
          "signature",   "docstring",  "body_hash",  "start_byte", "end_byte",    "start_row",
          "start_col",   "end_row",    "end_col",    "parent_fqn", "is_exported", "return_type",
          "params_json", "line_count", "complexity", "pagerank",   "layer",       "name_words"}));
  EXPECT_EQ(column_names(*db, "edges"),
            (std::vector<std::string>{"id", "repo_id", "source_fqn", "target_fqn", "kind",
                                      "file_path", "start_byte", "end_byte", "start_row",
                                      "start_col", "end_row", "end_col"}));
  EXPECT_EQ(column_names(*db, "files"),
            (std::vector<std::string>{"id", "repo_id", "path", "blake3_hash", "language",
                                      "byte_size", "line_count", "indexed_at"}));
  EXPECT_EQ(column_names(*db, "repos"),
            (std::vector<std::string>{"id", "alias", "root_path", "created_at", "last_indexed"}));
}

TEST_F(IndexDbTest, ReopeningKeepsTablesAndRows) {
  add_file("a.ts", {make_node("a::f", "f")});
  // Resetting the fixture's handle closes the file. The reopen below must then find the data on
  // disk.
  db_.reset();
  auto again = Database::open(db_path());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(store::nodes::node_count(*again, repo_id_).value(), 1);
  // Upserting an existing alias returns the id already stored, which shows the repos row survived
  // the close.
  EXPECT_EQ(store::repos::upsert_repo(*again, "repo", "/r").value(), repo_id_);
}

TEST(MemoryDatabase, CreatesItsSchemaWithForeignKeysOn) {
  testing::TempRepo dir;
  // The memory database gets a schema of its own (sessions, observations, tool statistics), but it
  // must match the index's connection settings.
  auto db = Database::open_memory_db(dir.path("memory.db"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(pragma_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(pragma(*db, "PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(schema_names(*db, "table"),
            (std::vector<std::string>{"observations", "observations_fts", "observations_fts_config",
                                      "observations_fts_data", "observations_fts_docsize",
                                      "observations_fts_idx", "sessions", "tool_stats"}));
  EXPECT_EQ(schema_names(*db, "trigger"), (std::vector<std::string>{"obs_ad", "obs_ai"}));
  EXPECT_EQ(schema_names(*db, "index"),
            (std::vector<std::string>{"idx_obs_session", "idx_obs_type", "idx_tool_stats_session",
                                      "idx_tool_stats_tool"}));

  // Defaults, the full-text triggers and the enforced reference to sessions.
  ASSERT_TRUE(DatabaseTestAccess::execute(*db, "INSERT INTO sessions (id) VALUES (?1)",
                                          {std::string_view("s1")}));
  // Inserting only an id must fill `started_at` by default and leave `ended_at` and `repo_ids`
  // NULL.
  EXPECT_EQ(pragma(*db,
                   "SELECT COUNT(*) FROM sessions WHERE started_at IS NOT NULL AND "
                   "ended_at IS NULL AND repo_ids IS NULL"),
            1);
  ASSERT_TRUE(
      DatabaseTestAccess::execute(*db,
                                  "INSERT INTO observations (session_id, type, content) VALUES "
                                  "('s1', 'note', 'the cache is rebuilt nightly')"));
  // Kept so the row can be deleted by id later, to exercise the delete trigger.
  const int64_t observation = db->last_insert_rowid();
  // The two flags were never set in the insert, so their sum of 0 comes from the column defaults.
  EXPECT_EQ(pragma(*db, "SELECT is_stale + auto_captured FROM observations"), 0);
  // The search succeeds only because the insert trigger copied the content into
  // `observations_fts`.
  EXPECT_EQ(pragma(*db,
                   "SELECT COUNT(*) FROM observations_fts WHERE observations_fts MATCH "
                   "'rebuilt'"),
            1);
  // There is no session 'nope', so the enforced reference must reject the insert with the extended
  // foreign-key code.
  auto orphan = DatabaseTestAccess::execute(
      *db, "INSERT INTO observations (session_id, type, content) VALUES ('nope', 'note', 'x')");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
  // The same unknown session is accepted in `tool_stats`, so that table has no enforced reference
  // to sessions.
  EXPECT_TRUE(DatabaseTestAccess::execute(
      *db,
      "INSERT INTO tool_stats (session_id, tool_name, tokens_returned, "
      "estimated_raw_tokens, duration_ms) VALUES ('nope', 'search', 1, 2, 3)"));
  // Deleting the row fires the delete trigger, which must take the text out of the full-text
  // index; the MATCH below then finds nothing.
  ASSERT_TRUE(
      DatabaseTestAccess::execute(*db, "DELETE FROM observations WHERE id = ?1", {observation}));
  EXPECT_EQ(pragma(*db,
                   "SELECT COUNT(*) FROM observations_fts WHERE observations_fts MATCH "
                   "'rebuilt'"),
            0);

  // Assigning a new handle closes the old one. The session row from the earlier handle must still
  // be there after the reopen.
  db.value() = Database::open_memory_db(dir.path("memory.db")).value();
  EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM sessions"), 1);
}

// Runs SQL on a database file through a connection of its own (another program, or a damage).
void run_sql(const std::filesystem::path& path, const char* sql) {
  // Uses a raw SQLite connection, which skips every check `Database` makes on open. The file can
  // thus get objects or rows that the program did not write.
  sqlite3* raw = nullptr;
  // ASSERT in a void helper only returns from the helper; the calling test carries on and fails
  // later on its own checks.
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
  // Frees the message whether or not it was set, then closes the connection in every case.
  sqlite3_free(message);
  sqlite3_close(raw);
}

// Overwrites every page after the first (which holds the schema) with garbage: the schema reads
// fine, the rows do not.
void damage_pages_after_the_first(const std::filesystem::path& path) {
  // Pages here are taken to be 4096 bytes. The file must be larger than one page, or there would
  // be nothing after the schema page to spoil.
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 4096u);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4096);
  // A fixed byte repeated to the end of the file, so every later page is invalid while the file
  // keeps its length.
  file << std::string(size - 4096, '\x5a');
}

// A memory database that cannot serve is moved aside, kept whole, and replaced by a fresh one, so
// that the server starts; a second damaged one does not take the first one's place.
TEST(MemoryDatabase, UnusableFileIsMovedAsideAndStartedAfresh) {
  // `spoil` damages the closed file in its own way. `earlier_aside` first puts a file at the
  // `.corrupt` name, so the mover must choose `.corrupt.1` and leave that file alone.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    bool earlier_aside;
  };
  const Case cases[] = {
      {"not a database",
       [](const std::filesystem::path& path) { write_file(path, "text of a user, no database"); },
       false},
      {"damaged pages", damage_pages_after_the_first, true},
      {"planted trigger",
       [](const std::filesystem::path& path) {
         run_sql(path,
                 "CREATE TRIGGER spy AFTER INSERT ON sessions BEGIN "
                 "DELETE FROM observations; END;");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo dir;
    const std::filesystem::path path = dir.path("memory.db");
    {
      auto db = Database::open_memory_db(path);
      ASSERT_TRUE(db) << db.error();
      // Two hundred rows spread the table past the first page, which the damaged-pages case needs
      // for its size check. They also give the fresh database a count to differ from.
      for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(DatabaseTestAccess::execute(
            *db,
            "INSERT INTO tool_stats (session_id, tool_name, tokens_returned, "
            "estimated_raw_tokens, duration_ms) VALUES ('s', 'search', 1, 2, 3)"));
      }
    }
    // The handle above has gone out of scope, so the file is spoiled with no connection open.
    c.spoil(path);
    if (c.earlier_aside) write_file(dir.path("memory.db.corrupt"), "moved aside before");
    // A byte copy of the spoiled file; the file moved aside must equal it exactly, which shows
    // nothing was rewritten while it was moved.
    const std::string spoiled = dir.read("memory.db");
    // With `memory.db.corrupt` already taken, the next free name is `memory.db.corrupt.1`.
    const std::string aside = c.earlier_aside ? "memory.db.corrupt.1" : "memory.db.corrupt";

    log::ScopedCapture capture;
    auto db = Database::open_memory_db(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(DatabaseTestAccess::execute(*db, "INSERT INTO sessions (id) VALUES ('new')"));
    // Zero rows shows that the new handle is on a fresh file, not on a repaired copy of the old
    // one.
    EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM tool_stats"), 0);
    // Only the program's own two triggers exist, so the planted `spy` trigger did not come along.
    EXPECT_EQ(schema_names(*db, "trigger"), (std::vector<std::string>{"obs_ad", "obs_ai"}));
    EXPECT_EQ(dir.read(aside), spoiled);
    if (c.earlier_aside) {
      EXPECT_EQ(dir.read("memory.db.corrupt"), "moved aside before");
    }
    // The warning names both the original path and the exact name it was moved to.
    EXPECT_TRUE(has_line(capture.lines(), " WARN tarn_wick_store::db: Moved " + path.string() +
                                              " aside to " + dir.path(aside).string()))
        << ::testing::PrintToString(capture.lines());
  }
}

TEST(MemoryDatabase, DatabaseOfAnotherProgramIsRefusedUnchanged) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("memory.db");
  // A database holding only a table this program never makes. It is recognised as foreign, not as
  // damaged.
  run_sql(path, "CREATE TABLE accounts (v TEXT); INSERT INTO accounts VALUES ('kept');");
  const std::string before = dir.read("memory.db");
  auto db = Database::open_memory_db(path);
  ASSERT_FALSE(db);
  // The error names the foreign tables and promises the file was left as it was; the two checks
  // below verify that promise.
  EXPECT_EQ(db.error().message,
            path.string() +
                " is a database of another program (tables accounts); it was left "
                "unchanged");
  EXPECT_EQ(dir.read("memory.db"), before);
  // No `.corrupt` file exists, so nothing was moved aside either.
  EXPECT_FALSE(std::filesystem::exists(dir.path("memory.db.corrupt")));
}

// An index database as an older version of the program wrote it.
void write_old_database(const std::filesystem::path& path, bool has_counts, bool has_edge_rows,
                        bool has_layer, bool has_line_count_only = false) {
  // Builds a file through a raw connection, as the program's earlier schemas laid it out.
  // `name_words` is always missing, and `layer` is missing unless asked for.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  std::string nodes =
      "CREATE TABLE nodes (id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL REFERENCES files(id) "
      "ON DELETE CASCADE, repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE, fqn "
      "TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, signature TEXT NOT NULL, docstring "
      "TEXT, body_hash TEXT NOT NULL, start_byte INTEGER NOT NULL, end_byte INTEGER NOT NULL, "
      "start_row INTEGER NOT NULL, start_col INTEGER NOT NULL, end_row INTEGER NOT NULL, end_col "
      "INTEGER NOT NULL, parent_fqn TEXT, is_exported INTEGER NOT NULL DEFAULT 0, return_type "
      "TEXT, params_json TEXT, pagerank REAL NOT NULL DEFAULT 0.0";
  // `has_line_count_only` adds `line_count` without `complexity`: a half-migrated file, where
  // adding both columns again must fail.
  if (has_counts || has_line_count_only) nodes += ", line_count INTEGER NOT NULL DEFAULT 0";
  if (has_counts) nodes += ", complexity INTEGER NOT NULL DEFAULT 0";
  if (has_layer) nodes += ", layer TEXT";
  nodes += ", UNIQUE(repo_id, fqn));";
  std::string edges =
      "CREATE TABLE edges (id INTEGER PRIMARY KEY, repo_id INTEGER NOT NULL REFERENCES repos(id) "
      "ON DELETE CASCADE, source_fqn TEXT NOT NULL, target_fqn TEXT NOT NULL, kind TEXT NOT NULL, "
      "file_path TEXT, start_byte INTEGER, end_byte INTEGER";
  // Without these four columns, an edge keeps only its byte offsets.
  if (has_edge_rows)
    edges += ", start_row INTEGER, start_col INTEGER, end_row INTEGER, end_col INTEGER";
  edges += ", UNIQUE(repo_id, source_fqn, target_fqn, kind));";
  // Seeds repo 1, file 1 ("a.ts"), one node (`a::f`, start_row 2) and one edge spanning bytes 4 to
  // 9. The migration tests check these values after opening.
  const std::string sql =
      "CREATE TABLE repos (id INTEGER PRIMARY KEY, alias TEXT NOT NULL UNIQUE, root_path TEXT NOT "
      "NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')), last_indexed TEXT);"
      "CREATE TABLE files (id INTEGER PRIMARY KEY, repo_id INTEGER NOT NULL REFERENCES repos(id) "
      "ON DELETE CASCADE, path TEXT NOT NULL, blake3_hash TEXT NOT NULL, language TEXT NOT NULL, "
      "byte_size INTEGER NOT NULL, line_count INTEGER NOT NULL, indexed_at TEXT NOT NULL DEFAULT "
      "(datetime('now')), UNIQUE(repo_id, path));" +
      nodes + edges +
      "INSERT INTO repos (id, alias, root_path) VALUES (1, 'old', '/old');"
      "INSERT INTO files (id, repo_id, path, blake3_hash, language, byte_size, line_count) "
      "VALUES (1, 1, 'a.ts', 'h', 'typescript', 5, 1);"
      "INSERT INTO nodes (file_id, repo_id, fqn, kind, name, signature, body_hash, start_byte, "
      "end_byte, start_row, start_col, end_row, end_col) VALUES (1, 1, 'a::f', 'function', 'f', "
      "'f()', 'b', 0, 1, 2, 0, 3, 1);"
      "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind, file_path, start_byte, end_byte) "
      "VALUES (1, 'a::f', 'g', 'calls', 'a.ts', 4, 9);";
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_close(raw);
}

TEST(IndexDatabaseMigrations, AddLineCountAndComplexityWithZeros) {
  testing::TempRepo dir;
  // `line_count` and `complexity` are missing here, while the edge row columns and `layer` are
  // present.
  write_old_database(dir.path("index.db"), /*has_counts=*/false, /*has_edge_rows=*/true,
                     /*has_layer=*/true);
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  auto nodes = store::nodes::get_all_nodes(*db, 1);
  ASSERT_TRUE(nodes) << nodes.error();
  ASSERT_EQ(nodes->size(), 1u);
  // Added NOT NULL columns take their default of 0 on the existing row.
  EXPECT_EQ((*nodes)[0].line_count, 0u);
  EXPECT_EQ((*nodes)[0].complexity, 0u);
  // The old row's own values, such as start_row 2, survive the migration.
  EXPECT_EQ((*nodes)[0].span.start_row, 2u);
  // Twenty-four is the full current column count, so `name_words` was added as well.
  EXPECT_EQ(column_names(*db, "nodes").size(), 24u);
}

TEST(IndexDatabaseMigrations, AddEdgeRowsAndColumnsAsNull) {
  testing::TempRepo dir;
  write_old_database(dir.path("index.db"), /*has_counts=*/true, /*has_edge_rows=*/false,
                     /*has_layer=*/true);
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  auto edges = store::edges::get_all_edges(*db, 1);
  ASSERT_TRUE(edges) << edges.error();
  ASSERT_EQ(edges->size(), 1u);
  ASSERT_TRUE((*edges)[0].span.has_value());
  // The bytes come from the old row. The four row and column fields, stored as NULL, are read back
  // as 0.
  EXPECT_EQ(*(*edges)[0].span, (Span{4, 9, 0, 0, 0, 0}));
  EXPECT_EQ(pragma(*db,
                   "SELECT COUNT(*) FROM edges WHERE start_row IS NULL AND start_col IS NULL "
                   "AND end_row IS NULL AND end_col IS NULL"),
            1);
}

TEST(IndexDatabaseMigrations, AddLayerAsNull) {
  testing::TempRepo dir;
  write_old_database(dir.path("index.db"), /*has_counts=*/true, /*has_edge_rows=*/true,
                     /*has_layer=*/false);
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  auto node = store::nodes::get_node_by_fqn(*db, 1, "a::f");
  ASSERT_TRUE(node && node->has_value());
  EXPECT_EQ((*node)->layer, std::nullopt);
  EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM nodes WHERE layer IS NULL"), 1);
}

TEST(IndexDatabaseMigrations, AllThreeOnTheOldestFileKeepItsRows) {
  testing::TempRepo dir;
  // None of the optional columns are present, so every migration step runs on the same file.
  write_old_database(dir.path("index.db"), false, false, false);
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(store::nodes::node_count(*db, 1).value(), 1);
  EXPECT_EQ(store::edges::edge_count(*db, 1).value(), 1);
  EXPECT_EQ(column_names(*db, "nodes").back(), "name_words");
  EXPECT_EQ(column_names(*db, "edges").size(), 12u);
}

TEST(IndexDatabaseMigrations, NameWordsFillTheFullTextIndexOfAnOlderFile) {
  testing::TempRepo dir;
  write_old_database(dir.path("index.db"), true, true, true);
  {  // the full-text table and a node as the version before the name words wrote them
    // Adds the full-text table and insert trigger as the earlier schema had them. That table has
    // no `name_words` column, and the node added here goes into the index through `rebuild`.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dir.path("index.db").c_str(), &raw), SQLITE_OK);
    const char* sql =
        "CREATE VIRTUAL TABLE nodes_fts USING fts5(fqn, name, signature, docstring, "
        "content='nodes', content_rowid='id', tokenize='porter unicode61');"
        "CREATE TRIGGER nodes_ai AFTER INSERT ON nodes BEGIN INSERT INTO nodes_fts(rowid, fqn, "
        "name, signature, docstring) VALUES (new.id, new.fqn, new.name, new.signature, "
        "new.docstring); END;"
        "INSERT INTO nodes (file_id, repo_id, fqn, kind, name, signature, body_hash, start_byte, "
        "end_byte, start_row, start_col, end_row, end_col) VALUES (1, 1, 'a::applyDiscount', "
        "'function', 'applyDiscount', 'applyDiscount()', 'b', 0, 1, 2, 0, 3, 1);"
        "INSERT INTO nodes_fts(nodes_fts) VALUES('rebuild');";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(raw);
  }
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  // Under unicode61, "applyDiscount" is one token, so "discount" cannot match the old columns. A
  // hit shows the migration filled `name_words` and indexed it.
  auto hits = store::search::fts_search(*db, "discount", 1, 10);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].fqn, "a::applyDiscount");
  // Exactly one of the two nodes gets a non-NULL `name_words` value.
  EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM nodes WHERE name_words IS NOT NULL"), 1);
  // The old rows stay searchable and the index stays whole.
  EXPECT_EQ(store::search::fts_search(*db, "f", 1, 10)->size(), 1u);
  // FTS5's integrity-check command fails when the index disagrees with the content table, so
  // success means the rebuild left it consistent.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      *db, "INSERT INTO nodes_fts(nodes_fts, rank) VALUES('integrity-check', 1);"));
}

TEST(IndexDatabaseRecreation, PartlyMigratedFileIsRecreatedEmpty) {
  testing::TempRepo dir;
  // The file has `line_count` but no `complexity`. The migration's first ALTER hits a duplicate
  // column, and the file is recreated.
  write_old_database(dir.path("index.db"), false, true, true, /*has_line_count_only=*/true);
  log::ScopedCapture capture;
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(store::nodes::node_count(*db, 1).value(), 0);
  // Exactly one warning, carrying SQLite's own message for the failed ALTER.
  ASSERT_EQ(capture.lines().size(), 1u);
  // The engine's own message says why the migration failed.
  EXPECT_EQ(capture.lines()[0],
            " WARN tarn_wick_store::db: Index database could not be opened, recreating: " +
                dir.path("index.db").string() + " (duplicate column name: line_count)");
}

TEST(IndexDatabaseRecreation, FileThatIsNotADatabaseIsMovedAside) {
  testing::TempRepo dir;
  // Eight KiB of text, neither empty nor a database. Stale WAL and shared-memory files sit beside
  // it, and the `.corrupt` name is already taken.
  const std::string content(8192, 'x');
  write_file(dir.path("index.db"), content);
  write_file(dir.path("index.db-wal"), "stale log");
  write_file(dir.path("index.db-shm"), "stale shared memory");
  write_file(dir.path("index.db.corrupt"), "moved aside before");
  log::ScopedCapture capture;
  auto db = Database::open(dir.path("index.db"));
  ASSERT_TRUE(db) << db.error();
  const std::string prefix = " WARN tarn_wick_store::db: ";
  ASSERT_GE(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0], prefix + "Index database could not be opened, recreating: " +
                                    dir.path("index.db").string() + " (file is not a database)");
  EXPECT_EQ(capture.lines()[1], prefix + "Moved " + dir.path("index.db").string() + " aside to " +
                                    dir.path("index.db.corrupt.1").string());
  // Id 1 shows the repos table started empty in a new file.
  EXPECT_EQ(store::repos::upsert_repo(*db, "x", "/x").value(), 1);
  EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM nodes"), 0);
  // Nothing the program cannot recognise as its own is deleted.
  EXPECT_EQ(dir.read("index.db.corrupt.1"), content);
  EXPECT_EQ(dir.read("index.db.corrupt"), "moved aside before");
}

// A file system without the no-replace rename (the kernel call fails with EINVAL; a seccomp filter
// in a child process makes it fail so here): a damaged file and its log are moved aside all the
// same, by a link and an unlink, and a name already taken is never replaced.
TEST(IndexDatabaseRecreation, MoveAsideWorksWithoutTheNoReplaceRename) {
  testing::TempRepo dir;
  write_file(dir.path("index.db"), "damaged");
  write_file(dir.path("index.db-wal"), "log");
  write_file(dir.path("index.db.corrupt"), "moved aside before");
  // A seccomp filter cannot be removed once installed, so it goes into a forked child and leaves
  // the test process untouched.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // The filter loads the syscall number. For renameat2 it returns EINVAL; every other call is
    // allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process must set no_new_privs before installing a filter. Exit code 2 tells
    // the parent that the environment cannot run the test.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(2);
    }
    ::_exit(Database::move_aside_files(dir.path("index.db")) ? 0 : 1);
  }
  int status = 0;
  // Retried when a signal interrupts the wait, so `status` always comes from the child's exit.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  // Only code 2 means the filter could not be set up. Codes 0 and 1 are the result of the move
  // itself.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter could be installed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-wal")));
  // The damaged file goes to `.corrupt.1`, because `.corrupt` exists. The log's name,
  // `index.db-wal.corrupt`, was free.
  EXPECT_EQ(dir.read("index.db.corrupt.1"), "damaged");
  EXPECT_EQ(dir.read("index.db-wal.corrupt"), "log");
  EXPECT_EQ(dir.read("index.db.corrupt"), "moved aside before");
}

TEST(IndexDatabaseRecreation, DatabaseOfAnotherProgramIsRefusedUnchanged) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // A table named `nodes` with the wrong shape does not make the file look like an index; the
  // message names only the unknown table `accounts`.
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE accounts (v TEXT); CREATE TABLE nodes (x);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  const std::string before = dir.read("index.db");
  auto db = Database::open(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, path.string() +
                                    " is a database of another program (tables accounts); it was "
                                    "left unchanged");
  EXPECT_EQ(dir.read("index.db"), before);
  // No WAL file exists, so the refusal happened before any write-ahead log was opened.
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-wal")));
}

// A committed index carrying a trigger, view or index of someone else's would run or weigh on
// every write, and could change what is reported: the file is moved aside and rebuilt.
TEST(IndexDatabaseRecreation, PlantedObjectsAreMovedAsideAndTheIndexRebuilt) {
  // Each case plants one object through a raw connection into a committed index. `object` is how
  // the warning names it.
  struct Case {
    const char* sql;
    const char* object;
  };
  // The second case keeps the expected trigger name `nodes_ai` with a different body. It is still
  // reported, so the check compares definitions, not just names.
  constexpr Case kCases[] = {
      {"CREATE TRIGGER slow AFTER INSERT ON edges BEGIN SELECT count(*) FROM nodes; END;",
       "trigger slow"},
      {"DROP TRIGGER nodes_ai; CREATE TRIGGER nodes_ai AFTER INSERT ON nodes BEGIN "
       "UPDATE nodes SET name = 'x' WHERE id = new.id; END;",
       "trigger nodes_ai"},
      {"CREATE VIEW hot AS SELECT fqn FROM nodes;", "view hot"},
      {"CREATE INDEX heavy ON nodes(signature, docstring);", "index heavy"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.object);
    testing::TempRepo dir;
    const std::filesystem::path path = dir.path("index.db");
    {
      auto db = Database::open(path);
      ASSERT_TRUE(db) << db.error();
      ASSERT_TRUE(store::repos::upsert_repo(*db, "r", "/r"));
    }
    // Planted after the first handle closed, so the next open finds it on disk.
    run_sql(path, c.sql);
    const std::string planted = dir.read("index.db");

    log::ScopedCapture capture;
    auto db = Database::open(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(schema_names(*db, "trigger"),
              (std::vector<std::string>{"nodes_ad", "nodes_ai", "nodes_au"}));
    EXPECT_EQ(schema_names(*db, "view"), std::vector<std::string>{});
    // The planted index `heavy` is gone from the rebuilt file.
    EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'heavy'"), 0);
    // The file moved aside is byte-for-byte the one that held the planted object.
    EXPECT_EQ(dir.read("index.db.corrupt"), planted);
    // The recreation warning wraps the reason, which itself names the path and the object found.
    const std::string warning =
        " WARN tarn_wick_store::db: Index database could not be opened, "
        "recreating: " +
        path.string() + " (" + path.string() + " holds objects this program did not make (" +
        c.object + "))";
    EXPECT_TRUE(has_line(capture.lines(), warning)) << ::testing::PrintToString(capture.lines());
  }
}

// The opening for commands that only read: a missing, damaged or untrusted file is an error, and
// nothing is created, moved or replaced.
TEST(IndexDatabaseExisting, NeverCreatesMovesOrReplaces) {
  // `spoil` sets up the file before the read-only open. `unusable` says whether the error must be
  // classed as an unusable file; a missing file is a plain open error.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    bool unusable;
  };
  const Case cases[] = {
      {"missing", [](const std::filesystem::path& path) { std::filesystem::remove(path); }, false},
      {"not a database", [](const std::filesystem::path& path) { write_file(path, "text"); }, true},
      {"damaged", damage_pages_after_the_first, true},
      {"planted view",
       [](const std::filesystem::path& path) { run_sql(path, "CREATE VIEW v AS SELECT 1;"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo dir;
    const std::filesystem::path path = dir.path("index.db");
    {
      auto db = Database::open(path);
      ASSERT_TRUE(db) << db.error();
      const int64_t repo = store::repos::upsert_repo(*db, "r", "/r").value();
      const int64_t file = store::files::upsert_file(*db, repo, "a.ts", std::string(64, '0'),
                                                     Language::TypeScript, 1, 1)
                               .value();
      std::vector<CodeNode> nodes;
      // Three hundred nodes take the file past its first page, so the damaged case spoils real row
      // pages.
      for (int i = 0; i < 300; ++i) {
        nodes.push_back(store::testing::make_node("a::f" + std::to_string(i), "f"));
      }
      ASSERT_TRUE(store::nodes::insert_nodes(*db, file, repo, nodes));
    }
    c.spoil(path);
    const bool existed = std::filesystem::exists(path);
    // Snapshot of the bytes, so the check after the failed open can prove the file was not
    // touched.
    const std::string before = existed ? dir.read("index.db") : "";

    auto db = Database::open_existing(path);
    ASSERT_FALSE(db);
    // The error class tells callers whether the file itself is at fault or the open simply could
    // not happen.
    EXPECT_EQ(db.error().is_unusable_file(), c.unusable) << db.error();
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
      EXPECT_EQ(dir.read("index.db"), before);
    }
    // No `.corrupt` name appears in any case: this open never moves files aside.
    EXPECT_FALSE(std::filesystem::exists(dir.path("index.db.corrupt")));
  }
  // A sound index opens and reads, and cannot be written through this handle.
  testing::TempRepo dir;
  ASSERT_TRUE(Database::open(dir.path("index.db")));
  auto sound = Database::open_existing(dir.path("index.db"));
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_TRUE(sound->is_read_only());
  // Reading works even with no repository registered, giving a count rather than an error.
  EXPECT_TRUE(store::nodes::node_count(*sound, 1));
  // The handle is read-only, so the upsert must fail.
  EXPECT_FALSE(store::repos::upsert_repo(*sound, "r", "/r"));
}

// A read-only handle still gives connections of its own to long reads on other threads, opened as
// it was: an index with no log beside it is read as it stands, and none is created.
TEST(IndexDatabaseExisting, GivesReadersOpenedAsItWas) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  int64_t repo = 0;
  {
    Database db = Database::open(path).value();
    repo = store::repos::upsert_repo(db, "r", "/r").value();
    const int64_t file = store::files::upsert_file(db, repo, "a.ts", std::string(64, '0'),
                                                   Language::TypeScript, 1, 1)
                             .value();
    const std::vector<CodeNode> nodes{store::testing::make_node("a::f", "f")};
    ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo, nodes));
  }
  // Closing the writing handle left no WAL file, so the read-only open below meets an index with
  // no log beside it.
  ASSERT_FALSE(std::filesystem::exists(dir.path("index.db-wal")));
  auto db = Database::open_existing(path);
  ASSERT_TRUE(db) << db.error();
  // `reader()` opens a further connection for another thread, with the same read-only setting as
  // its parent.
  std::optional<Database> reader = db->reader();
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->is_read_only());
  EXPECT_EQ(store::nodes::node_count(*reader, repo).value(), 1);
  // Neither companion file was created by the read-only handle or its reader.
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-shm")));
}

// Counts the pages SQLite reads from database files while it is registered as the default file
// system: it passes every call to the default one, and offers no memory map, so that every page
// read is a read call.
class PageReadCounter {
 public:
  // Copies the default VFS and overrides its open. Each file object is sized to hold a `File`
  // header followed by the default VFS's own file object.
  PageReadCounter() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.zName = "tw-page-read-counter";
    vfs_.pAppData = this;
    vfs_.xOpen = &PageReadCounter::open;
    // Version 2 io_methods have no xFetch or xUnfetch. SQLite then cannot memory-map the file, and
    // every page comes through xRead.
    methods_.iVersion = 2;
    // Closes the wrapped file first, then clears `pMethods` to mark this wrapper closed.
    methods_.xClose = [](sqlite3_file* f) {
      const int rc = inner(f)->pMethods->xClose(inner(f));
      f->pMethods = nullptr;
      return rc;
    };
    methods_.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
      File* file = reinterpret_cast<File*>(f);
      // Only reads of the main database file count; journal and WAL reads are passed through
      // without counting.
      if (file->main_db) file->counter->pages_read += 1;
      return inner(f)->pMethods->xRead(inner(f), out, amount, offset);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
      return inner(f)->pMethods->xWrite(inner(f), in, amount, offset);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return inner(f)->pMethods->xTruncate(inner(f), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      return inner(f)->pMethods->xSync(inner(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return inner(f)->pMethods->xFileSize(inner(f), size);
    };
    methods_.xLock = [](sqlite3_file* f, int lock) {
      return inner(f)->pMethods->xLock(inner(f), lock);
    };
    methods_.xUnlock = [](sqlite3_file* f, int lock) {
      return inner(f)->pMethods->xUnlock(inner(f), lock);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return inner(f)->pMethods->xFileControl(inner(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      return inner(f)->pMethods->xSectorSize(inner(f));
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
    };
    methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return inner(f)->pMethods->xShmMap(inner(f), page, size, extend, out);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
    methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
      return inner(f)->pMethods->xShmUnmap(inner(f), remove);
    };
    // Registered as the default, so connections that `Database` opens use it without naming it.
    // The destructor unregisters it, and copying is deleted because the registered struct points
    // back at this object.
    EXPECT_EQ(sqlite3_vfs_register(&vfs_, /*makeDflt=*/1), SQLITE_OK);
  }
  ~PageReadCounter() { sqlite3_vfs_unregister(&vfs_); }
  PageReadCounter(const PageReadCounter&) = delete;
  PageReadCounter& operator=(const PageReadCounter&) = delete;

  int64_t pages_read = 0;

 private:
  // The header SQLite sees as the file object; the default VFS's file object is laid out directly
  // after it.
  struct File {
    sqlite3_file base;
    PageReadCounter* counter;
    bool main_db;
  };
  // Steps one `File` past the header, to where `open` placed the default VFS's file object.
  static sqlite3_file* inner(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1);
  }
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags,
                  int* out_flags) {
    auto* counter = static_cast<PageReadCounter*>(vfs->pAppData);
    File* file = reinterpret_cast<File*>(f);
    // Cleared before the inner open, so a failed open leaves SQLite no methods to call on this
    // file.
    file->base.pMethods = nullptr;
    const int rc = counter->base_->xOpen(counter->base_, name, inner(f), flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    file->counter = counter;
    // SQLite passes SQLITE_OPEN_MAIN_DB only for the main database file, never for journals or
    // WALs.
    file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->base.pMethods = &counter->methods_;
    return SQLITE_OK;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
};

// An open costs the same whatever the index holds: it reads the header, the schema and one root
// page per table and index, never the rows. After a run that did not finish, it reads them all.
TEST(IndexDatabaseOpen, UnchangedIndexIsOpenedWithoutReadingItsRows) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  int64_t pages = 0;
  {
    Database db = Database::open(path).value();
    const int64_t repo = store::repos::upsert_repo(db, "r", "/r").value();
    // Fifty files of 100 nodes each, 5000 rows in all. The open limit of 64 reads is then well
    // below the file's page count, which must exceed 300.
    for (int f = 0; f < 50; ++f) {
      const int64_t file =
          store::files::upsert_file(db, repo, "f" + std::to_string(f) + ".ts",
                                    std::string(64, '0' + f % 10), Language::TypeScript, 1, 1)
              .value();
      std::vector<CodeNode> nodes;
      for (int i = 0; i < 100; ++i) {
        const std::string name = "symbol_" + std::to_string(f) + "_" + std::to_string(i);
        nodes.push_back(store::testing::make_node("f" + std::to_string(f) + "::" + name, name));
      }
      ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo, nodes));
    }
    // Marks the run finished. An open after this may skip checking the rows.
    ASSERT_TRUE(db.mark_run_finished());
    pages = pragma(db, "PRAGMA page_count");
  }
  ASSERT_GT(pages, 300);

  // Both the writing open and the read-only open must stay cheap on a finished index.
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "open" : "open_existing");
    PageReadCounter counter;
    {
      auto db = writing ? Database::open(path) : Database::open_existing(path);
      ASSERT_TRUE(db) << db.error();
      ASSERT_TRUE(db->mark_run_finished());
    }
    EXPECT_LT(counter.pages_read, 64) << "of " << pages << " pages";
  }

  // A writer that did not finish its run: the next open reads the pages in use, all but a few.
  ASSERT_TRUE(Database::open(path));
  PageReadCounter counter;
  ASSERT_TRUE(Database::open_existing(path));
  EXPECT_GT(counter.pages_read, pages * 9 / 10);
}

// Damage that only a read meets (here a value of the wrong type) in an index whose last run
// finished: once marked as found, the next open checks the whole file and finds it. A file already
// marked is not written again, and a link at a companion's name is refused, nothing written.
TEST(IndexDatabaseOpen, DamageFoundByAReadMakesTheNextOpenCheckTheWholeFile) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  {
    Database db = Database::open(path).value();
    const int64_t repo = store::repos::upsert_repo(db, "r", "/r").value();
    const int64_t file = store::files::upsert_file(db, repo, "f.ts", std::string(64, '0'),
                                                   Language::TypeScript, 1, 1)
                             .value();
    const std::vector<CodeNode> nodes = {store::testing::make_node("f::a", "a")};
    ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo, nodes));
    // Stores text in an integer column. Only reading that value as an integer meets the damage;
    // opening the file does not.
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(db, "UPDATE nodes SET start_row = 'x';"));
    ASSERT_TRUE(db.mark_run_finished());
  }
  const auto file_text = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The last run finished and nothing marks damage, so the read-only open skips the full check and
  // succeeds.
  ASSERT_TRUE(Database::open_existing(path)) << "an unmarked file is trusted";

  // A link at the WAL name: writing the damage mark through it would change a file elsewhere, so
  // the mark is refused.
  std::filesystem::create_symlink(dir.path("elsewhere"), dir.path("index.db-wal"));
  const Result<void, DbError> refused = Database::mark_damage_found(path);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("index.db-wal is not a regular file"), std::string::npos)
      << refused.error();
  // The link's target was never created.
  EXPECT_FALSE(std::filesystem::exists(dir.path("elsewhere")));
  std::filesystem::remove(dir.path("index.db-wal"));

  // Once damage is marked, the read-only open runs the full check, meets the mistyped value and
  // fails as an unusable file.
  ASSERT_TRUE(Database::mark_damage_found(path));
  const Result<Database, DbError> checked = Database::open_existing(path);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().is_unusable_file()) << checked.error();
  // The failed open left no WAL or shared-memory file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("index.db-shm")));

  const std::string marked = file_text();
  // A second mark on an already-marked file leaves its bytes unchanged.
  ASSERT_TRUE(Database::mark_damage_found(path));
  EXPECT_EQ(file_text(), marked);
}

// Emptying a damaged index in place keeps every registered repository with its id, which callers
// hold; when the repositories themselves cannot be read, that error is reported and nothing is
// emptied.
TEST(IndexDatabaseRecreation, UnreadableRepositoriesAreReportedAndNothingIsEmptied) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  int64_t page = 0;
  {
    Database db = Database::open(path).value();
    // A hundred repositories with aliases over 100 characters spread the repos table over more
    // than one page.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(
          store::repos::upsert_repo(db, "repo-" + std::to_string(i) + std::string(100, 'r'), "/r"));
    }
    const int64_t repo = store::repos::upsert_repo(db, "kept", "/k").value();
    ASSERT_TRUE(store::files::upsert_file(db, repo, "a.ts", std::string(64, '0'),
                                          Language::TypeScript, 1, 1));
    // The root page number of `repos`, taken from the schema, so that exact page can be
    // overwritten.
    page = pragma(db, "SELECT rootpage FROM sqlite_master WHERE name = 'repos'");
  }
  // The page is spoiled under an open handle (an open finds it and moves the file aside); a commit
  // of another connection makes the handle read its pages again.
  Database db = Database::open(path).value();
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so page n starts at byte (n - 1) * 4096.
    file.seekp((page - 1) * 4096);
    file << std::string(4096, '\xff');
  }
  // Another connection's commit changes the file's data version. The open handle then discards its
  // cached pages and reads the spoiled root page.
  run_sql(path, "PRAGMA user_version = 1;");
  log::ScopedCapture capture;
  // Asks the handle to empty itself in place after corruption. It must keep the repositories
  // first, so unreadable repositories stop the whole step.
  auto recreated = db.recreate(DbError::sqlite(SQLITE_CORRUPT, "found damaged"));
  ASSERT_FALSE(recreated);
  EXPECT_TRUE(recreated.error().is_corruption()) << recreated.error();
  // `rfind(prefix, 0) == 0` checks that the message starts with the prefix; the engine's reason
  // follows it.
  EXPECT_EQ(recreated.error().message.rfind(
                "cannot keep the registered repositories of " + path.string() + ": ", 0),
            0u)
      << recreated.error();
  // The file row is still there, so nothing was emptied; nothing was logged either.
  EXPECT_EQ(pragma(db, "SELECT COUNT(*) FROM files"), 1);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(IndexDatabaseRecreation, SpecialFilesAtTheDatabaseNames) {
  testing::TempRepo dir;
  dir.write("outside/x.db", "not ours");
  std::filesystem::create_directories(dir.path("data"));
  // Links would make SQLite write wherever they lead; they are moved aside.
  std::filesystem::create_symlink(dir.path("outside/x.db"), dir.path("data/index.db"));
  std::filesystem::create_symlink(dir.path("outside/gone.db"), dir.path("data/index.db-wal"));
  auto db = Database::open(dir.path("data/index.db"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(dir.read("outside/x.db"), "not ours");
  EXPECT_FALSE(std::filesystem::exists(dir.path("outside/gone.db")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("data/index.db.corrupt")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("data/index.db-wal.corrupt")));
  // The memory database does the same with a link at its own name.
  std::filesystem::create_symlink(dir.path("outside/memory.db"), dir.path("data/memory.db"));
  ASSERT_TRUE(Database::open_memory_db(dir.path("data/memory.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("outside/memory.db")));
  // A folder at the database's name is an error that names it.
  std::filesystem::create_directories(dir.path("other/index.db"));
  // A directory cannot be moved aside as a file; the open fails with a message naming it.
  auto folder = Database::open(dir.path("other/index.db"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message,
            dir.path("other/index.db").string() + " is a folder, not a database file");
}

// Whether `opened` worked, without what it opened (closed at once).
template <class T>
Result<void, DbError> without_value(Result<T, DbError> opened) {
  // On success the opened value is destroyed on return, so a database handle is closed
  // immediately. The list of opens below can then hold entries of different result types.
  if (!opened) return fail(std::move(opened).error());
  return {};
}

// A connection reaches its files through the folder it opened, held: with the folder moved away
// and a link to another folder put at its path, its readers, its writes and its closing stay in
// the folder it opened. An open by the path then refuses the link, names it and leaves it there.
TEST(DatabaseFolder, ASwappedPathLeadsNowhereElse) {
  testing::TempRepo dir;
  std::filesystem::create_directories(dir.path("data"));
  std::filesystem::create_directories(dir.path("other"));
  // The handle is opened before the folder is renamed to `moved` and a link to `other` is put at
  // the old name.
  Database db = Database::open(dir.path("data/index.db")).value();
  ASSERT_TRUE(store::repos::upsert_repo(db, "r", "/r"));
  std::filesystem::rename(dir.path("data"), dir.path("moved"));
  std::filesystem::create_directory_symlink("other", dir.path("data"));
  {
    // The reader opened after the swap still sees the row written before it, so it reached the
    // original folder, not the link.
    std::optional<Database> reader = db.reader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(pragma(*reader, "SELECT COUNT(*) FROM repos"), 1);
  }
  ASSERT_TRUE(store::repos::upsert_repo(db, "s", "/s"));
  { Database closed = std::move(db); }
  // The link's target stayed empty, so no reader, write or close created a file through the link.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("other")));
  Database moved = Database::open_existing(dir.path("moved/index.db")).value();
  // Both repositories are in the renamed folder, so the write after the swap landed there.
  EXPECT_EQ(pragma(moved, "SELECT COUNT(*) FROM repos"), 2);

  const std::string refused = "Data folder " + dir.path("data").string() +
                              " is a link; the index and memory are never kept through a link";
  // Every entry point that takes a path must refuse the linked folder with the same message and
  // leave the link in place.
  const std::function<Result<void, DbError>()> opens[] = {
      [&]() -> Result<void, DbError> {
        return without_value(Database::open(dir.path("data/index.db")));
      },
      [&]() -> Result<void, DbError> {
        return without_value(Database::open_existing(dir.path("data/index.db")));
      },
      [&]() -> Result<void, DbError> {
        return without_value(Database::open_memory_db(dir.path("data/memory.db")));
      },
      [&]() -> Result<void, DbError> {
        return without_value(Database::open_build(dir.path("data/index.db")));
      },
      [&] { return Database::mark_damage_found(dir.path("data/index.db")); },
      [&] { return Database::move_aside_files(dir.path("data/index.db")); },
  };
  for (size_t i = 0; i < std::size(opens); ++i) {
    SCOPED_TRACE(i);
    const Result<void, DbError> opened = opens[i]();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, refused);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("data")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("other")));
}

// A database file with another hard link is refused by every open and by the damage mark, and
// left as it is: a write would change the other name's file, wherever that is.
TEST(DatabaseFolder, AFileWithAnotherHardLinkIsRefused) {
  testing::TempRepo dir;
  std::filesystem::create_directories(dir.path("data"));
  ASSERT_TRUE(Database::open(dir.path("data/index.db")));
  ASSERT_TRUE(Database::open_memory_db(dir.path("data/memory.db")));
  for (const char* name : {"index.db", "memory.db"}) {
    // Gives each file a second name outside the data folder, so a write through the data path
    // would change that file too.
    ASSERT_EQ(::link(dir.path(std::string("data/") + name).c_str(),
                     dir.path(std::string("outside-") + name).c_str()),
              0);
  }
  const std::string index_bytes = dir.read("outside-index.db");
  const std::string memory_bytes = dir.read("outside-memory.db");
  struct Case {
    const char* name;
    std::function<Result<void, DbError>()> open;
  };
  const std::filesystem::path index = dir.path("data/index.db");
  const Case cases[] = {
      {"open", [&] { return without_value(Database::open(index)); }},
      {"open_existing", [&] { return without_value(Database::open_existing(index)); }},
      {"mark_damage_found", [&] { return Database::mark_damage_found(index); }},
      {"open_memory_db",
       [&] { return without_value(Database::open_memory_db(dir.path("data/memory.db"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void, DbError> opened = c.open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("has more than one hard link"), std::string::npos)
        << opened.error();
    // The message starts with the path in the data folder, so it names the file that was refused.
    EXPECT_EQ(opened.error().message.rfind(dir.path("data").string() + "/", 0), 0u)
        << opened.error();
  }
  EXPECT_EQ(dir.read("outside-index.db"), index_bytes);
  EXPECT_EQ(dir.read("outside-memory.db"), memory_bytes);
  // No WAL file was created, so the refusal came before SQLite wrote anything.
  EXPECT_FALSE(std::filesystem::exists(dir.path("data/index.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("data/memory.db-wal")));
}

// Runs `open` on a thread; when it has not returned after a few seconds it is blocked on the FIFO
// at `fifo`, which is then opened for writing until it returns, so that the test fails instead of
// hanging. Gives the result and whether it had to be released.
template <class Open>
std::pair<Result<Database, DbError>, bool> open_unless_blocked(Open open,
                                                               const std::filesystem::path& fifo) {
  // The task runs on its own thread. The future returns its result, or an exception it threw, once
  // the thread finishes.
  std::packaged_task<Result<Database, DbError>()> task(open);
  std::future<Result<Database, DbError>> result = task.get_future();
  std::thread thread(std::move(task));
  bool blocked = false;
  // The first wait is 3 seconds. After that, `blocked` is set and each pass waits 0 and tries
  // again after 10 ms, until the open returns.
  while (result.wait_for(std::chrono::seconds(blocked ? 0 : 3)) != std::future_status::ready) {
    blocked = true;
    // A non-blocking open of a FIFO for writing succeeds only when a reader has it open. Closing
    // it at once gives that reader end-of-file and lets it return.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread.join();
  return {result.get(), blocked};
}

// SQLite reads a journal beside the database on every open: a FIFO there would block it and a
// dangling link would fail it without naming the file. Both are moved aside.
TEST(IndexDatabaseRecreation, SpecialFilesAtTheJournalName) {
  struct Case {
    const char* name;
    bool memory;
    bool fifo;
  };
  // A FIFO and a dangling link, each at the journal name of an index and of a memory database.
  constexpr Case kCases[] = {{"index.db", false, true},
                             {"index.db", false, false},
                             {"memory.db", true, true},
                             {"memory.db", true, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " fifo" : " link"));
    testing::TempRepo dir;
    const std::filesystem::path path = dir.path(c.name);
    auto open = [&] { return c.memory ? Database::open_memory_db(path) : Database::open(path); };
    // Creates the database first, so the second open finds a real file next to the spoiled journal
    // name.
    ASSERT_TRUE(open());
    const std::filesystem::path journal = dir.path(std::string(c.name) + "-journal");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(dir.path("elsewhere/gone"), journal);
    }
    auto [db, blocked] = open_unless_blocked(open, journal);
    // Not blocked means the open moved the FIFO aside without ever opening it for reading.
    EXPECT_FALSE(blocked);
    ASSERT_TRUE(db) << db.error();
    const std::filesystem::file_status aside =
        std::filesystem::symlink_status(dir.path(std::string(c.name) + "-journal.corrupt"));
    // The object moved aside keeps its type, so it was renamed, not copied or replaced.
    EXPECT_EQ(aside.type(),
              c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    // The dangling link's target directory was never created.
    EXPECT_FALSE(std::filesystem::exists(dir.path("elsewhere")));
  }
}

TEST(IndexDatabaseRecreation, MissingFolderIsAnErrorWithoutRecreation) {
  testing::TempRepo dir;
  log::ScopedCapture capture;
  auto db = Database::open(dir.path("missing/index.db"));
  ASSERT_FALSE(db);
  // With no folder, SQLite cannot create the file. This is reported as a plain open error, not as
  // damage: nothing is logged or recreated.
  EXPECT_EQ(db.error().primary_code(), SQLITE_CANTOPEN);
  EXPECT_EQ(db.error().message, "unable to open database file");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));
}

TEST(Regression, LockedIndexIsNeverDeleted) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  // A second process's connection in the middle of a long write, holding the exclusive lock of a
  // database in rollback-journal mode.
  sqlite3* other = nullptr;
  // A raw connection uses a rollback journal, not WAL. Inside `BEGIN EXCLUSIVE` it holds the
  // file's exclusive lock, which blocks even reading the schema.
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TABLE precious (v TEXT); INSERT INTO precious VALUES ('kept');"
                         "BEGIN EXCLUSIVE; INSERT INTO precious VALUES ('pending');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  log::ScopedCapture capture;
  auto db = Database::open(path);
  ASSERT_FALSE(db);
  // The lock must be reported as busy, not taken as damage. A busy result never leads to the file
  // being moved or recreated.
  EXPECT_TRUE(db.error().is_busy_or_locked()) << db.error();
  EXPECT_EQ(to_error(db.error()).db.fault, DbFault::Busy);
  EXPECT_TRUE(capture.lines().empty());

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM precious", -1, &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // Two rows after the commit, so the file was left whole, including the write that was pending
  // while the open failed.
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  sqlite3_close(other);
}

TEST(Regression, MigrationWaitingForALockDeletesNothing) {
  testing::TempRepo dir;
  const std::filesystem::path path = dir.path("index.db");
  {
    auto db = Database::open(path);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(store::repos::upsert_repo(*db, "kept", "/k"));
  }
  // A file of an older version (no nodes.layer), and another connection writing to it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Dropping `layer` makes the file need a migration. `BEGIN IMMEDIATE` then takes the write lock,
  // so the migration cannot start.
  ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE nodes DROP COLUMN layer; BEGIN IMMEDIATE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  log::ScopedCapture capture;
  auto db = Database::open(path);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().is_busy_or_locked()) << db.error();
  // No warning, so the wait was not taken as a failed migration leading to recreation.
  EXPECT_TRUE(capture.lines().empty());
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  auto later = Database::open(path);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(pragma(*later, "SELECT COUNT(*) FROM repos WHERE alias = 'kept'"), 1);
  // Once the lock is released, the open migrates the file and `layer` is added again as the last
  // column.
  EXPECT_EQ(column_names(*later, "nodes").back(), "layer");
}

// A storage error crossing into the shared `Error` keeps its display text, its code and what it
// means to a caller.
TEST(DbErrorToError, KeepsTheFaultAndTheCode) {
  struct Case {
    DbError error;
    DbFault fault;
  };
  // Busy and locked codes, including their extended forms, map to Busy. Corruption, a non-database
  // file and a wrongly typed column map to Corrupt. Full, I/O and read-only errors map to Io.
  // Everything else is Other.
  const Case cases[] = {
      {DbError::sqlite(SQLITE_BUSY, "database is locked"), DbFault::Busy},
      {DbError::sqlite(SQLITE_BUSY_SNAPSHOT, "database is locked"), DbFault::Busy},
      {DbError::sqlite(SQLITE_LOCKED_SHAREDCACHE, "database table is locked"), DbFault::Busy},
      {DbError::sqlite(SQLITE_CORRUPT_VTAB, "database disk image is malformed"), DbFault::Corrupt},
      {DbError::sqlite(SQLITE_NOTADB, "file is not a database"), DbFault::Corrupt},
      {DbError::sqlite(SQLITE_FULL, "database or disk is full"), DbFault::Io},
      {DbError::sqlite(SQLITE_IOERR_WRITE, "disk I/O error: File too large (os error 27)"),
       DbFault::Io},
      {DbError::sqlite(SQLITE_READONLY, "attempt to write a readonly database"), DbFault::Io},
      {DbError::sqlite(SQLITE_CONSTRAINT_TRIGGER, "forced failure"), DbFault::Other},
      {DbError::invalid_column_type(1, "start_row", "Text"), DbFault::Corrupt},
      {DbError::query_returned_no_rows(), DbFault::Other},
      {DbError::text("failed to x: boom"), DbFault::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message);
    const Error error = to_error(c.error);
    EXPECT_EQ(error.kind, ErrorKind::Database);
    EXPECT_EQ(to_string(error), "Database error: " + c.error.message);
    // The cause carries the original SQLite code, so callers can still tell extended codes apart.
    EXPECT_EQ(error.db, (DbCause{c.fault, c.error.code}));
  }
}

TEST(Statements, BindStepAndReadEveryType) {
  testing::TempRepo dir;
  auto db = Database::open_memory_db(dir.path("memory.db"));
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(
      DatabaseTestAccess::execute_batch(*db, "CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT)"));
  auto insert =
      DatabaseTestAccess::prepare(*db, "INSERT INTO t (a, b, c, d) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert) << insert.error();
  // Each bind returns the statement, so the binds chain. An empty optional binds SQL NULL.
  insert->bind_text(1, "x").bind_int64(2, -5).bind_double(3, 2.5).bind_optional_text(4, {});
  // `execute` gives the number of rows changed: one insert, one row.
  ASSERT_EQ(insert->execute().value(), 1);
  EXPECT_EQ(db->last_insert_rowid(), 1);

  auto select = DatabaseTestAccess::prepare(*db, "SELECT a, b, c, d, b FROM t");
  ASSERT_TRUE(select);
  ASSERT_TRUE(select->step().value());
  EXPECT_EQ(select->column_text(0).value(), "x");
  EXPECT_EQ(select->column_int64(1).value(), -5);
  EXPECT_EQ(select->column_double(2).value(), 2.5);
  // An integer column can be read as a double. The reverse, text read as an integer, is an error,
  // checked below.
  EXPECT_EQ(select->column_double(1).value(), -5.0);
  EXPECT_EQ(select->column_optional_text(3).value(), std::nullopt);
  EXPECT_EQ(select->column_optional_text(0).value(), "x");
  // A NULL is not text, and the error names both the index and the column.
  EXPECT_EQ(select->column_text(3).error().message,
            "Invalid column type Null at index: 3, name: d");
  EXPECT_EQ(select->column_int64(0).error().kind, DbErrorKind::InvalidColumnType);
  EXPECT_EQ(select->column_text(7).error().message, "Invalid column index: 7");
  // The table has one row, so the second step reports no more rows.
  EXPECT_FALSE(select->step().value());

  auto count = DatabaseTestAccess::prepare(*db, "SELECT COUNT(*) FROM t WHERE a = ?1");
  ASSERT_TRUE(count);
  // Two values for a statement with one parameter is refused before anything runs.
  auto wrong = count->bind_all({std::string_view("x"), int64_t{1}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Wrong number of parameters passed to query. Got 2, needed 1");
  // Executing with no values for ?1 fails the same parameter-count check.
  EXPECT_EQ(DatabaseTestAccess::execute(*db, "DELETE FROM t WHERE a = ?1").error().kind,
            DbErrorKind::InvalidParameterCount);

  auto syntax = DatabaseTestAccess::prepare(*db, "SELEC 1");
  ASSERT_FALSE(syntax);
  // A syntax error surfaces at prepare time, with SQLite's own code and message.
  EXPECT_EQ(syntax.error().primary_code(), SQLITE_ERROR);
  EXPECT_EQ(syntax.error().message, "near \"SELEC\": syntax error");

  const DbError text = DbError::text("failed to create session s: disk full");
  std::ostringstream shown;
  // A plain-text error prints as its message alone, with no prefix.
  shown << text;
  EXPECT_EQ(shown.str(), "failed to create session s: disk full");
}

TEST(Statements, CachedStatementsAreResetAndTheLeastRecentlyUsedFinalised) {
  testing::TempRepo dir;
  auto db = Database::open_memory_db(dir.path("memory.db"));
  ASSERT_TRUE(db);
  {
    // A cached statement goes back to the cache when this handle leaves the scope.
    auto stmt = DatabaseTestAccess::prepare_cached(*db, "SELECT ?1");
    ASSERT_TRUE(stmt);
    stmt->bind_int64(1, 7);
    ASSERT_TRUE(stmt->step().value());
  }
  sqlite3_stmt* first = nullptr;
  {
    // Back from the cache: reset, with its binding cleared.
    auto stmt = DatabaseTestAccess::prepare_cached(*db, "SELECT ?1");
    first = stmt->handle();
    ASSERT_TRUE(stmt->step().value());
    // The value 7 bound before is gone, so statements come back from the cache reset and with
    // their bindings cleared.
    EXPECT_EQ(stmt->column_type(0), ColumnType::Null);
  }
  // Sixteen more distinct texts make 17 in all. The statement used least recently must be
  // finalised to make room.
  for (int i = 0; i < 16; ++i) {
    auto stmt = DatabaseTestAccess::prepare_cached(*db, "SELECT " + std::to_string(i));
    ASSERT_TRUE(stmt);
  }
  // "SELECT ?1" was the least recently used of 17: it was finalised. (The full-text module keeps
  // statements of its own on the connection, which are not counted.)
  int live = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(DatabaseTestAccess::connection(*db), nullptr);
       s != nullptr; s = sqlite3_next_stmt(DatabaseTestAccess::connection(*db), s)) {
    const std::string_view sql = sqlite3_sql(s);
    // Skips statements that are not plain SELECTs, and the full-text module's own statements on
    // the observations tables.
    if (sql.substr(0, 7) != "SELECT " || sql.find("observations") != std::string_view::npos) {
      continue;
    }
    ++live;
    EXPECT_NE(sql, "SELECT ?1");
  }
  // Sixteen cached statements remain, and none of them is "SELECT ?1".
  EXPECT_EQ(live, 16);
  (void)first;
}

TEST_F(IndexDbTest, DataVersionMovesWithOtherConnectionsCommitsOnly) {
  // The data version is per connection and changes only when another connection commits.
  const int64_t start = db().data_version().value();
  ASSERT_TRUE(store::repos::upsert_repo(db(), "mine", "/m"));
  // Unchanged after this connection's own commit.
  EXPECT_EQ(db().data_version().value(), start);
  Database other = Database::open(db_path()).value();
  ASSERT_TRUE(store::repos::upsert_repo(other, "theirs", "/t"));
  const int64_t after_other = db().data_version().value();
  EXPECT_NE(after_other, start);
  // A transaction holds the write lock from its start: another connection's write waits and fails
  // as busy; once it ends, the other commit goes through and shows.
  ASSERT_TRUE(db().begin());
  // Starting the transaction took the write lock, but the data version has not moved.
  EXPECT_EQ(db().data_version().value(), after_other);
  // A short wait makes the other writer give up quickly, rather than waiting out the busy timeout.
  other.set_writer_wait(std::chrono::milliseconds(50));
  auto blocked = store::repos::upsert_repo(other, "later", "/l");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_busy_or_locked()) << blocked.error();
  EXPECT_EQ(db().data_version().value(), after_other);
  // Rolling back releases the lock, so the other connection's next upsert commits, and this handle
  // sees a new version.
  ASSERT_TRUE(db().rollback());
  ASSERT_TRUE(store::repos::upsert_repo(other, "later", "/l"));
  EXPECT_NE(db().data_version().value(), after_other);
}

TEST_F(IndexDbTest, TransactionRollsBackWhenDroppedAndKeepsWhatIsCommitted) {
  {
    auto tx = db().transaction();
    ASSERT_TRUE(tx) << tx.error();
    add_file("a.ts", {make_node("a::f", "f")});
    // The open transaction turns autocommit off until it is committed or rolled back.
    EXPECT_FALSE(db().is_autocommit());
  }
  EXPECT_TRUE(db().is_autocommit());
  // Dropping the uncommitted transaction rolled back the file and its node.
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 0);
  {
    auto tx = db().transaction();
    ASSERT_TRUE(tx);
    add_file("a.ts", {make_node("a::f", "f")});
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 1);
  EXPECT_TRUE(db().checkpoint());
  // The checkpoint copies the log into the database and truncates the WAL file to zero bytes.
  EXPECT_EQ(std::filesystem::file_size(dir_.path("index.db-wal")), 0u);
}

// A commit that fails leaves no transaction open behind it: the writes are rolled back. Here a
// deferred foreign key fails the commit itself.
TEST_F(IndexDbTest, FailedCommitIsRolledBack) {
  {
    auto tx = db().transaction();
    ASSERT_TRUE(tx) << tx.error();
    add_file("a.ts", {make_node("a::f", "f")});
    // With deferred foreign keys, the insert of an orphan file row (repo 999) succeeds; the
    // violation is checked only at commit.
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(
        db(),
        "PRAGMA defer_foreign_keys = ON;"
        "INSERT INTO files (repo_id, path, blake3_hash, language, byte_size, line_count) "
        "VALUES (999, 'orphan.ts', '', 'typescript', 0, 0);"));
    const auto committed = tx->commit();
    ASSERT_FALSE(committed);
    EXPECT_NE(committed.error().message.find("FOREIGN KEY"), std::string::npos)
        << committed.error();
    // The failed commit rolled back, so autocommit is on again and no transaction is left open.
    EXPECT_TRUE(db().is_autocommit());
  }
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 0);
  // The orphan row and the earlier file and node are all gone with the rolled-back transaction.
  EXPECT_EQ(scalar("SELECT count(*) FROM files"), 0);
}

}  // namespace
}  // namespace tw
