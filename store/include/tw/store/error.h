// DbError: the error of every storage operation, passed up unchanged by the store. Either an
// engine failure (SQLite's extended result code and message) or one of the layer's own failures,
// among them a free-text variant for callers that report their own causes (session memory). It
// stays its own type beside the shared `Error` because callers tell a busy database from a
// damaged or unwritable one by its kind and code; `to_error` converts it at the boundary.
#pragma once

#include "tw/core/error.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace tw {

enum class DbErrorKind {
  /// The engine failed: `code` is SQLite's extended result code, `message` its text.
  Sqlite,
  /// A query that had to return a row returned none.
  QueryReturnedNoRows,
  /// A column value of the wrong type for the wanted one (NULL where text is required ...).
  InvalidColumnType,
  /// A column index out of range of the statement's result columns.
  InvalidColumnIndex,
  /// The number of values given differs from the statement's number of parameters.
  InvalidParameterCount,
  /// A statement that could not be run as asked; displays as "Query is not read-only".
  InvalidQuery,
  /// A statement of a probe-and-alter migration failed: `code` and `message` are the engine's.
  MigrationFailed,
  /// A free text (what failed and why), displayed as it is.
  Text,
  /// The file holds a trigger, view or index that this program does not make: its own tables, but
  /// not to be trusted. The text names the file and the objects.
  ForeignObjects,
};

struct DbError {
  DbErrorKind kind = DbErrorKind::Sqlite;
  /// SQLite's extended result code for `Sqlite`, 0 for the layer's own failures.
  int code = 0;
  /// The display text (see `to_string`).
  std::string message;

  static DbError sqlite(int code, std::string message);
  static DbError query_returned_no_rows();
  /// `type_name` is "Null", "Integer", "Real", "Text" or "Blob".
  static DbError invalid_column_type(int index, std::string_view column_name,
                                     std::string_view type_name);
  static DbError invalid_column_index(int index);
  static DbError invalid_parameter_count(int given, int needed);
  static DbError invalid_query();
  /// The engine's failure of a migration statement, its code and message kept.
  static DbError migration_failed(const DbError& engine);
  static DbError text(std::string message);
  static DbError foreign_objects(std::string message);

  /// SQLite's primary result code (the low byte of `code`); 0 for the layer's own failures.
  int primary_code() const { return code & 0xff; }
  /// Whether another connection held a lock past the busy timeout (SQLITE_BUSY or SQLITE_LOCKED).
  bool is_busy_or_locked() const;
  /// Whether the engine found the file damaged or not a database (SQLITE_CORRUPT, SQLITE_NOTADB),
  /// a damaged full-text index included.
  bool is_corruption() const;
  /// Whether the file system refused a read or a write: a full disk, a file size limit, a file or
  /// folder that may not be written, a failing device (SQLITE_FULL, SQLITE_IOERR, SQLITE_READONLY,
  /// SQLITE_CANTOPEN). The file's content is not in question.
  bool is_io_failure() const;
  /// Whether a read met damage in the file: `is_corruption`, or a stored value of a type no read
  /// of this program takes (SQLite keeps a text in an INTEGER column).
  bool is_damage() const;
  /// Whether the file itself cannot serve as this program's database: damaged or not a database,
  /// a failed migration, or objects another program put there.
  bool is_unusable_file() const;

  friend bool operator==(const DbError&, const DbError&) = default;
};

/// The display form: the engine's message, or the layer's fixed text for its own failures.
inline const std::string& to_string(const DbError& error) { return error.message; }

std::ostream& operator<<(std::ostream& os, const DbError& error);

/// The shared `Error` for a storage error: Database with its display text, and its fault (damage,
/// `DbError::is_damage`, as Corrupt) and SQLite code kept.
Error to_error(const DbError& error);

}  // namespace tw
