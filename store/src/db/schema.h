// The connection settings, the schemas of the index and memory databases and the probe-and-alter
// migrations: a stored format, kept exactly (the index on edges(file_path) is the one addition;
// it changes no row and keeps every read's row order).
#pragma once

#include <array>
#include <string_view>

namespace tw::store::schema {

/// The file header's application id while no run is open on the file: 0, what a new file holds. A
/// writing open sets it to 1 and a finished index run sets it back; 1 at an open means a writer
/// (this program's run, or any other) may have left the file half written or damaged.
inline constexpr int kRunFinished = 0;
inline constexpr char kMarkRunStarted[] = "PRAGMA application_id = 1;";
inline constexpr char kMarkRunFinished[] = "PRAGMA application_id = 0;";

inline constexpr char kSettingsBatch[] =
    "PRAGMA busy_timeout = 5000;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA temp_store = MEMORY;\n"
    "PRAGMA cache_size = -128000;\n"
    "PRAGMA mmap_size = 268435456;\n";

/// What a first build changes after the settings: a file nobody else reads needs no journal on
/// disk (kept in memory, so that a rollback still works) and no syncs (the file is synced once,
/// before it is put in place), and no memory map.
inline constexpr char kBuildSettings[] =
    "PRAGMA journal_mode = MEMORY;\n"
    "PRAGMA synchronous = OFF;\n"
    "PRAGMA mmap_size = 0;\n";

/// The journal mode a build is written with before it is put in place: the store's own.
inline constexpr char kBuildPublishMode[] = "PRAGMA journal_mode = WAL;";

inline constexpr char kIndexSchemaBatch[] = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA cache_size = -128000;

CREATE TABLE IF NOT EXISTS repos (
    id INTEGER PRIMARY KEY,
    alias TEXT NOT NULL UNIQUE,
    root_path TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    last_indexed TEXT
);

CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    blake3_hash TEXT NOT NULL,
    language TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    line_count INTEGER NOT NULL,
    indexed_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(repo_id, path)
);

CREATE INDEX IF NOT EXISTS idx_files_repo ON files(repo_id);
CREATE INDEX IF NOT EXISTS idx_files_hash ON files(blake3_hash);

CREATE TABLE IF NOT EXISTS nodes (
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    fqn TEXT NOT NULL,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    signature TEXT NOT NULL,
    docstring TEXT,
    body_hash TEXT NOT NULL,
    start_byte INTEGER NOT NULL,
    end_byte INTEGER NOT NULL,
    start_row INTEGER NOT NULL,
    start_col INTEGER NOT NULL,
    end_row INTEGER NOT NULL,
    end_col INTEGER NOT NULL,
    parent_fqn TEXT,
    is_exported INTEGER NOT NULL DEFAULT 0,
    return_type TEXT,
    params_json TEXT,
    line_count INTEGER NOT NULL DEFAULT 0,
    complexity INTEGER NOT NULL DEFAULT 0,
    pagerank REAL NOT NULL DEFAULT 0.0,
    layer TEXT,
    name_words TEXT,
    UNIQUE(repo_id, fqn)
);

CREATE INDEX IF NOT EXISTS idx_nodes_file ON nodes(file_id);
CREATE INDEX IF NOT EXISTS idx_nodes_fqn ON nodes(fqn);
CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind);
CREATE INDEX IF NOT EXISTS idx_nodes_name ON nodes(name);
CREATE INDEX IF NOT EXISTS idx_nodes_parent ON nodes(parent_fqn);
CREATE INDEX IF NOT EXISTS idx_nodes_pagerank ON nodes(pagerank DESC);

CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5(
    fqn, name, signature, docstring, name_words,
    content='nodes',
    content_rowid='id',
    tokenize='porter unicode61'
);

CREATE TRIGGER IF NOT EXISTS nodes_ai AFTER INSERT ON nodes BEGIN
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring, new.name_words);
END;

CREATE TRIGGER IF NOT EXISTS nodes_ad AFTER DELETE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words);
END;

CREATE TRIGGER IF NOT EXISTS nodes_au AFTER UPDATE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words);
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring, new.name_words);
END;

-- Edges intentionally have no FK on file_path because edges may reference
-- paths outside the indexed file set (e.g. standard library or external deps).
CREATE TABLE IF NOT EXISTS edges (
    id INTEGER PRIMARY KEY,
    repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    source_fqn TEXT NOT NULL,
    target_fqn TEXT NOT NULL,
    kind TEXT NOT NULL,
    file_path TEXT,
    start_byte INTEGER,
    end_byte INTEGER,
    start_row INTEGER,
    start_col INTEGER,
    end_row INTEGER,
    end_col INTEGER,
    UNIQUE(repo_id, source_fqn, target_fqn, kind)
);

CREATE INDEX IF NOT EXISTS idx_edges_source ON edges(source_fqn);
CREATE INDEX IF NOT EXISTS idx_edges_target ON edges(target_fqn);
CREATE INDEX IF NOT EXISTS idx_edges_kind ON edges(kind);
)sql";

/// Run after the migrations: the per-file edge delete and the edge path rewrite look edges up by
/// path instead of scanning every edge of the repository.
inline constexpr char kEdgePathIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_edges_file_path ON edges(file_path);";

/// A secondary index or the full-text insert trigger of the index schema, with the statement that
/// creates it exactly as the schema batch (or `kEdgePathIndex`) writes it.
struct DeferredObject {
  std::string_view drop;
  std::string_view create;
};

/// What a bulk load into empty node and edge tables drops and creates again after the rows are in,
/// in schema order (each table's indexes keep their order, and with it every read's plan).
inline constexpr std::array<DeferredObject, 11> kBulkLoadDeferred = {{
    {"DROP INDEX idx_nodes_file;", "CREATE INDEX IF NOT EXISTS idx_nodes_file ON nodes(file_id);"},
    {"DROP INDEX idx_nodes_fqn;", "CREATE INDEX IF NOT EXISTS idx_nodes_fqn ON nodes(fqn);"},
    {"DROP INDEX idx_nodes_kind;", "CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind);"},
    {"DROP INDEX idx_nodes_name;", "CREATE INDEX IF NOT EXISTS idx_nodes_name ON nodes(name);"},
    {"DROP INDEX idx_nodes_parent;",
     "CREATE INDEX IF NOT EXISTS idx_nodes_parent ON nodes(parent_fqn);"},
    {"DROP INDEX idx_nodes_pagerank;",
     "CREATE INDEX IF NOT EXISTS idx_nodes_pagerank ON nodes(pagerank DESC);"},
    {"DROP TRIGGER nodes_ai;",
     R"sql(CREATE TRIGGER IF NOT EXISTS nodes_ai AFTER INSERT ON nodes BEGIN
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring, new.name_words);
END;)sql"},
    {"DROP INDEX idx_edges_source;",
     "CREATE INDEX IF NOT EXISTS idx_edges_source ON edges(source_fqn);"},
    {"DROP INDEX idx_edges_target;",
     "CREATE INDEX IF NOT EXISTS idx_edges_target ON edges(target_fqn);"},
    {"DROP INDEX idx_edges_kind;", "CREATE INDEX IF NOT EXISTS idx_edges_kind ON edges(kind);"},
    {"DROP INDEX idx_edges_file_path;", kEdgePathIndex},
}};

/// The page cache of a bulk load and the one it gives back (the settings' value). A load into
/// empty tables writes its pages once and builds its indexes by sorting: a smaller cache keeps
/// its memory down and, measured, costs it no time.
inline constexpr char kBulkLoadCacheSize[] = "PRAGMA cache_size = -32000;";
inline constexpr char kSettingsCacheSize[] = "PRAGMA cache_size = -128000;";

/// The full-text table exactly as the schema batch creates it.
inline constexpr char kNodesFtsCreate[] =
    R"sql(CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5(
    fqn, name, signature, docstring, name_words,
    content='nodes',
    content_rowid='id',
    tokenize='porter unicode61'
);)sql";

/// Fills the full-text index from the node rows in one pass.
inline constexpr char kRebuildNodesFts[] = "INSERT INTO nodes_fts(nodes_fts) VALUES('rebuild');";

/// Adds the nodes above an id (?1) to the full-text index, in one statement.
inline constexpr char kIndexNodesTextAfter[] =
    "INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words) "
    "SELECT id, fqn, name, signature, docstring, name_words FROM nodes WHERE id > ?1";

/// The full-text table and triggers as files written before the `name_words` column hold them:
/// still this program's own objects, which opening such a file brings up to date.
inline constexpr char kNodesTextBeforeNameWords[] = R"sql(
DROP TRIGGER nodes_ai;
DROP TRIGGER nodes_ad;
DROP TRIGGER nodes_au;
DROP TABLE nodes_fts;
CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5(
    fqn, name, signature, docstring,
    content='nodes',
    content_rowid='id',
    tokenize='porter unicode61'
);

CREATE TRIGGER IF NOT EXISTS nodes_ai AFTER INSERT ON nodes BEGIN
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring);
END;

CREATE TRIGGER IF NOT EXISTS nodes_ad AFTER DELETE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring);
END;

CREATE TRIGGER IF NOT EXISTS nodes_au AFTER UPDATE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring);
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring);
END;
)sql";

/// The full-text triggers of the index schema, each with the statement that creates it exactly as
/// the schema batch writes it, in schema order. A load into tables that hold rows drops them and
/// lets the temporary triggers below note the changed rows instead: the full-text module writes
/// its pending terms out at every statement savepoint, so a row-by-row update costs a flush and a
/// merge per node, where one statement per kind of change at the end costs one.
inline constexpr std::array<DeferredObject, 3> kDeferredTextTriggers = {{
    {"DROP TRIGGER nodes_ai;", kBulkLoadDeferred[6].create},
    {"DROP TRIGGER nodes_ad;",
     R"sql(CREATE TRIGGER IF NOT EXISTS nodes_ad AFTER DELETE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words);
END;)sql"},
    {"DROP TRIGGER nodes_au;",
     R"sql(CREATE TRIGGER IF NOT EXISTS nodes_au AFTER UPDATE ON nodes BEGIN
    INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words)
    VALUES ('delete', old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words);
    INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words)
    VALUES (new.id, new.fqn, new.name, new.signature, new.docstring, new.name_words);
END;)sql"},
}};

/// Temporary notes of a deferred full-text update: the ids of rows written in this transaction
/// that still exist, and the indexed values of rows that existed before it and are gone or changed.
inline constexpr char kDeferredTextBegin[] = R"sql(
CREATE TEMP TABLE IF NOT EXISTS tw_text_new (id INTEGER PRIMARY KEY);
CREATE TEMP TABLE IF NOT EXISTS tw_text_gone (
    id INTEGER PRIMARY KEY, fqn TEXT, name TEXT, signature TEXT, docstring TEXT,
    name_words TEXT);
DELETE FROM temp.tw_text_new;
DELETE FROM temp.tw_text_gone;
CREATE TEMP TRIGGER tw_text_ai AFTER INSERT ON main.nodes BEGIN
    INSERT OR IGNORE INTO tw_text_new (id) VALUES (new.id);
END;
CREATE TEMP TRIGGER tw_text_ad AFTER DELETE ON main.nodes BEGIN
    INSERT OR IGNORE INTO tw_text_gone
    SELECT old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words
    WHERE NOT EXISTS (SELECT 1 FROM tw_text_new WHERE id = old.id);
    DELETE FROM tw_text_new WHERE id = old.id;
END;
CREATE TEMP TRIGGER tw_text_au AFTER UPDATE ON main.nodes BEGIN
    INSERT OR IGNORE INTO tw_text_gone
    SELECT old.id, old.fqn, old.name, old.signature, old.docstring, old.name_words
    WHERE NOT EXISTS (SELECT 1 FROM tw_text_new WHERE id = old.id);
    INSERT OR IGNORE INTO tw_text_new (id) VALUES (new.id);
END;
)sql";

/// A row that an insert's REPLACE resolution removes (no delete trigger fires for it), noted as
/// gone unless this load wrote it: ?1 id, ?2 to ?6 its indexed values. A row noted as new that is
/// gone again drops out where the notes are applied (a join with the rows).
inline constexpr char kDeferredTextForget[] =
    "INSERT OR IGNORE INTO temp.tw_text_gone SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
    "WHERE NOT EXISTS (SELECT 1 FROM temp.tw_text_new WHERE id = ?1)";

/// Applies the notes to the full-text index (deletions first) and removes them.
inline constexpr char kDeferredTextApply[] = R"sql(
INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words)
SELECT 'delete', id, fqn, name, signature, docstring, name_words FROM temp.tw_text_gone;
INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring, name_words)
SELECT n.id, n.fqn, n.name, n.signature, n.docstring, n.name_words
FROM temp.tw_text_new t JOIN main.nodes n ON n.id = t.id;
DROP TRIGGER temp.tw_text_ai;
DROP TRIGGER temp.tw_text_ad;
DROP TRIGGER temp.tw_text_au;
DELETE FROM temp.tw_text_new;
DELETE FROM temp.tw_text_gone;
)sql";

inline constexpr char kMemorySchemaBatch[] = R"sql(
PRAGMA journal_mode = WAL;

CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    started_at TEXT NOT NULL DEFAULT (datetime('now')),
    ended_at TEXT,
    repo_ids TEXT
);

CREATE TABLE IF NOT EXISTS observations (
    id INTEGER PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id),
    type TEXT NOT NULL,
    content TEXT NOT NULL,
    linked_symbols TEXT,
    is_stale INTEGER NOT NULL DEFAULT 0,
    stale_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    auto_captured INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_obs_session ON observations(session_id);
CREATE INDEX IF NOT EXISTS idx_obs_type ON observations(type);

CREATE VIRTUAL TABLE IF NOT EXISTS observations_fts USING fts5(
    content,
    content='observations',
    content_rowid='id',
    tokenize='porter unicode61'
);

CREATE TRIGGER IF NOT EXISTS obs_ai AFTER INSERT ON observations BEGIN
    INSERT INTO observations_fts(rowid, content)
    VALUES (new.id, new.content);
END;

CREATE TRIGGER IF NOT EXISTS obs_ad AFTER DELETE ON observations BEGIN
    INSERT INTO observations_fts(observations_fts, rowid, content)
    VALUES ('delete', old.id, old.content);
END;

CREATE TABLE IF NOT EXISTS tool_stats (
    id INTEGER PRIMARY KEY,
    session_id TEXT NOT NULL,
    tool_name TEXT NOT NULL,
    query_text TEXT,
    tokens_returned INTEGER NOT NULL,
    estimated_raw_tokens INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_tool_stats_session ON tool_stats(session_id);
CREATE INDEX IF NOT EXISTS idx_tool_stats_tool ON tool_stats(tool_name);
)sql";

struct Migration {
  /// Prepared only, never run: it fails to prepare when the column it names is missing.
  std::string_view probe;
  std::array<std::string_view, 4> statements;  // empty entries are skipped
};

inline constexpr std::array<Migration, 3> kMigrations = {{
    {"SELECT complexity FROM nodes LIMIT 0",
     {"ALTER TABLE nodes ADD COLUMN line_count INTEGER NOT NULL DEFAULT 0;",
      "ALTER TABLE nodes ADD COLUMN complexity INTEGER NOT NULL DEFAULT 0;", "", ""}},
    {"SELECT start_row FROM edges LIMIT 0",
     {"ALTER TABLE edges ADD COLUMN start_row INTEGER;",
      "ALTER TABLE edges ADD COLUMN start_col INTEGER;",
      "ALTER TABLE edges ADD COLUMN end_row INTEGER;",
      "ALTER TABLE edges ADD COLUMN end_col INTEGER;"}},
    {"SELECT layer FROM nodes LIMIT 0", {"ALTER TABLE nodes ADD COLUMN layer TEXT;", "", "", ""}},
}};

}  // namespace tw::store::schema
