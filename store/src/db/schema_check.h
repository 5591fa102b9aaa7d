// Checks that a database file holds only what this program's schema makes, before anything is
// written to it: tables of another program make it someone else's file (refused, left as it is);
// a trigger, view or index that the schema does not create exactly so would run or weigh on every
// write, and makes the file one not to be trusted (moved aside by the opens that recreate).
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include <filesystem>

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

}  // namespace tw::store::detail
