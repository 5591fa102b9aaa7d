// Checks of what a database file holds. The open's own checks cost the same whatever the file
// holds (the root page of each table and index); the whole-content checks (damaged pages, and rows
// whose values are of a type no read of this program accepts, since SQLite keeps a text in an
// INTEGER column) read the whole file and run only where there is cause. All fail with the
// engine's corruption error, so that the opens that recreate move such a file aside and the ones
// that only read report it as damaged.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include "db/schema_check.h"

#include <filesystem>

struct sqlite3;

namespace tw::store::detail {

/// Reads every page ("PRAGMA quick_check"): damage that the statements run so far did not touch
/// would otherwise surface only at a later read or write, or not at all.
Result<void, DbError> check_pages(sqlite3* db);

/// Fails when a row of an ordinary table of the schema holds a value that its column's reads
/// refuse: anything but an integer in an INTEGER column, a text in a TEXT column, a number in a
/// REAL one, or NULL where the column is NOT NULL.
Result<void, DbError> check_rows(sqlite3* db, const std::filesystem::path& path, SchemaKind kind);

/// Fails when the root page of a table or index of the file is not a tree page (zeroed or
/// overwritten): one page per table and index, whatever their rows.
Result<void, DbError> check_root_pages(sqlite3* db, const std::filesystem::path& path);

}  // namespace tw::store::detail
