// Checks that a database file holds only what this program's schema makes, before anything is
// written to it: tables of another program make it someone else's file (refused, left as it is);
// a trigger, view or index that the schema does not create exactly so would run or weigh on every
// write, and makes the file one not to be trusted (moved aside by the opens that recreate).
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace tw::store::detail {

enum class SchemaKind { Index, Memory };

/// Fails (a free text naming the file and the tables) when the file holds a table that the
/// schema does not define (the full-text tables' own tables and SQLite's included). Engine
/// errors, a busy or damaged file among them, are returned as they are.
Result<void, DbError> refuse_foreign_tables(sqlite3* db, const std::filesystem::path& path,
                                            SchemaKind kind);

/// Fails with `DbErrorKind::ForeignObjects` (naming the file and the objects) when the file holds
/// a trigger, view or index that the schema does not create, or creates with other SQL. Engine
/// errors are returned as they are.
Result<void, DbError> refuse_foreign_objects(sqlite3* db, const std::filesystem::path& path,
                                             SchemaKind kind);

/// One column as `PRAGMA table_info` gives it.
struct ColumnShape {
  std::string name;
  /// The declared type as written ("INTEGER", "TEXT" ...).
  std::string type;
  bool not_null = false;
  friend bool operator==(const ColumnShape&, const ColumnShape&) = default;
};

/// An ordinary table of the schema (neither a full-text table nor one of its own tables) with its
/// columns by name.
struct TableShape {
  std::string name;
  std::vector<ColumnShape> columns;
};

/// The ordinary tables of a fresh database of the kind, as this program creates them, by name.
const std::vector<TableShape>& reference_tables(SchemaKind kind);

/// Fails with the engine's corruption error when the file holds some of the ordinary tables of the
/// schema but not all of them; a file holding none of them (a new one) passes.
Result<void, DbError> refuse_partial_schema(sqlite3* db, const std::filesystem::path& path,
                                            SchemaKind kind);

/// Fails with the engine's corruption error (naming the file and the tables) when a table of the
/// schema is missing or its columns differ from this program's in name, declared type or NOT NULL:
/// rows such a table holds may not be what every read expects.
Result<void, DbError> refuse_changed_columns(sqlite3* db, const std::filesystem::path& path,
                                             SchemaKind kind);

}  // namespace tw::store::detail
