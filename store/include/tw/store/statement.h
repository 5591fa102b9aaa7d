// Statement: one prepared SQL statement of a `Database` connection, for the store itself (and for
// tests that look into a file). Owned statements are finalised with the object; cached ones
// (`Database::prepare_cached`) are lent and go back to the connection's cache, reset and with
// their bindings cleared. A statement must not outlive its `Database`; one thread.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace tw {

namespace store::detail {
class StatementCache;
}  // namespace store::detail

/// One value bound to a statement parameter: NULL, integer, float or text (copied when bound).
using SqlValue = std::variant<std::monostate, int64_t, double, std::string_view>;

enum class ColumnType { Integer, Real, Text, Blob, Null };

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding by parameter number (from 1). A failing bind is kept and returned by the next
  // `step`/`execute`, so that a series of binds needs one check.
  Statement& bind_text(int index, std::string_view value);
  /// Binds without a copy: `value` must stay alive and unchanged until the statement has run and
  /// been reset or rebound (for hot loops that bind from records they hold).
  Statement& bind_text_no_copy(int index, std::string_view value);
  /// Absent binds NULL.
  Statement& bind_optional_text(int index, const std::optional<std::string>& value);
  Statement& bind_optional_text_no_copy(int index, const std::optional<std::string>& value);
  Statement& bind_int64(int index, int64_t value);
  Statement& bind_double(int index, double value);
  Statement& bind_null(int index);
  Statement& bind(int index, const SqlValue& value);
  /// Binds the values to ?1, ?2 ...; fails with InvalidParameterCount (nothing bound) when their
  /// number differs from the statement's number of parameters.
  Result<void, DbError> bind_all(std::initializer_list<SqlValue> values);
  int parameter_count() const;

  /// Runs the statement to its next row: true with a row to read, false when done.
  Result<bool, DbError> step();
  /// Runs the statement to its end, discarding rows; gives the rows changed by it.
  Result<int64_t, DbError> execute();
  /// Back to before the first step, bindings kept.
  void reset();
  /// Back to before the first step, every parameter NULL.
  void clear();

  // Reading the current row by column number (from 0). Text reads accept TEXT only, integer reads
  // INTEGER only, float reads REAL or INTEGER; optional reads also accept NULL. Any other stored
  // type fails with InvalidColumnType, a number out of range with InvalidColumnIndex.
  int column_count() const;
  ColumnType column_type(int index) const;
  Result<std::string, DbError> column_text(int index) const;
  Result<std::optional<std::string>, DbError> column_optional_text(int index) const;
  Result<int64_t, DbError> column_int64(int index) const;
  Result<std::optional<int64_t>, DbError> column_optional_int64(int index) const;
  Result<double, DbError> column_double(int index) const;
  /// The TEXT value without a copy, valid until the next step, reset or column read of it; fails
  /// like `column_text`.
  Result<std::string_view, DbError> column_text_view(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, store::detail::StatementCache* home, std::string sql);
  void release() noexcept;
  Result<void, DbError> check_column(int index, ColumnType wanted, bool allow_null) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  /// Set when lent from the connection's cache: the statement goes back there.
  store::detail::StatementCache* home_ = nullptr;
  std::string sql_;
  std::optional<DbError> bind_error_;
};

}  // namespace tw
