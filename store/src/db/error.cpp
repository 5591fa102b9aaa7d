/*
 * Builds DbError values that carry a kind, a code and a message, classifies them, and maps them to
 * the program's general Error. The engine's own failures use kind Sqlite with its extended code,
 * and errors this code raises itself use code 0. The is_* predicates test the kind first, so only
 * Sqlite errors match on a code, and to_error uses them to choose a fault for the general error.
 */
#include "tw/store/error.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <ostream>

namespace tw {

DbError DbError::sqlite(int code, std::string message) {
  return {DbErrorKind::Sqlite, code, std::move(message)};
}

DbError DbError::query_returned_no_rows() {
  return {DbErrorKind::QueryReturnedNoRows, 0, "Query returned no rows"};
}

DbError DbError::invalid_column_type(int index, std::string_view column_name,
                                     std::string_view type_name) {
  return {
      DbErrorKind::InvalidColumnType, 0,
      fmt::format("Invalid column type {} at index: {}, name: {}", type_name, index, column_name)};
}

DbError DbError::invalid_column_index(int index) {
  return {DbErrorKind::InvalidColumnIndex, 0, fmt::format("Invalid column index: {}", index)};
}

DbError DbError::invalid_parameter_count(int given, int needed) {
  return {
      DbErrorKind::InvalidParameterCount, 0,
      fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed)};
}

DbError DbError::invalid_query() {
  return {DbErrorKind::InvalidQuery, 0, "Query is not read-only"};
}

// The engine's code and message are kept, but the kind becomes MigrationFailed, so
// is_busy_or_locked and the other code checks no longer match it; is_unusable_file does.
DbError DbError::migration_failed(const DbError& engine) {
  return {DbErrorKind::MigrationFailed, engine.code, engine.message};
}

DbError DbError::text(std::string message) { return {DbErrorKind::Text, 0, std::move(message)}; }

DbError DbError::foreign_objects(std::string message) {
  return {DbErrorKind::ForeignObjects, 0, std::move(message)};
}

bool DbError::is_busy_or_locked() const {
  return kind == DbErrorKind::Sqlite &&
         (primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED);
}

bool DbError::is_corruption() const {
  return kind == DbErrorKind::Sqlite &&
         (primary_code() == SQLITE_CORRUPT || primary_code() == SQLITE_NOTADB);
}

bool DbError::is_io_failure() const {
  if (kind != DbErrorKind::Sqlite) return false;
  const int primary = primary_code();
  return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
         primary == SQLITE_CANTOPEN;
}

// A value of the wrong column type is treated as a damaged file, like corruption.
bool DbError::is_damage() const {
  return is_corruption() || kind == DbErrorKind::InvalidColumnType;
}

bool DbError::is_unusable_file() const {
  return is_corruption() || kind == DbErrorKind::MigrationFailed ||
         kind == DbErrorKind::ForeignObjects;
}

// Writes only the message; the kind and code are not printed.
std::ostream& operator<<(std::ostream& os, const DbError& error) { return os << error.message; }

Error to_error(const DbError& error) {
  // The order decides the fault: SQLITE_BUSY gives Busy, SQLITE_CORRUPT or InvalidColumnType gives
  // Corrupt, SQLITE_FULL gives Io, and QueryReturnedNoRows gives Other.
  const DbFault fault = error.is_busy_or_locked() ? DbFault::Busy
                        : error.is_damage()       ? DbFault::Corrupt
                        : error.is_io_failure()   ? DbFault::Io
                                                  : DbFault::Other;
  return Error::database(error.message, {fault, error.code});
}

}  // namespace tw
