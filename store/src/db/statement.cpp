/*
 * Wraps one prepared SQLite statement: binding parameters, stepping, and reading columns whose
 * stored type is checked before it is read. Bind calls return the statement for chaining and keep
 * only the first failure in bind_error_. bind_all or the next step returns that failure and clears
 * it. A statement lent by a StatementCache is reset, cleared of bindings and handed back to that
 * cache when released; one without a cache is finalized. A move leaves the source with null
 * handles, so its release does nothing.
 */
#include "tw/store/statement.h"

#include "tw/core/try.h"

#include "db/sqlite_util.h"

#include <climits>

namespace tw {

namespace {

// Names for type-mismatch messages; any code not listed, SQLITE_NULL included, reads as Null.
std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

ColumnType to_column_type(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

}  // namespace

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, store::detail::StatementCache* home,
                     std::string sql)
    : db_(db), stmt_(stmt), home_(home), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      home_(std::exchange(other.home_, nullptr)),
      sql_(std::move(other.sql_)),
      bind_error_(std::move(other.bind_error_)) {}

// The self-move test keeps release from giving away the statement this object still holds. Release
// runs before the fields are overwritten so the old statement goes back to its cache.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = std::exchange(other.home_, nullptr);
    sql_ = std::move(other.sql_);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (home_ != nullptr) {
    // The statement goes back at its start with no values left bound, so the next borrower begins
    // clean.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    home_->put_back(std::move(sql_), store::detail::StmtPtr(stmt_));
  } else {
    sqlite3_finalize(stmt_);
  }
  // Nulling both handles makes a second release, from the destructor after a move, a no-op.
  stmt_ = nullptr;
  home_ = nullptr;
}

namespace {
// Records the first failing bind of a series.
void keep_bind_error(sqlite3* db, int rc, std::optional<DbError>& slot) {
  // Later failures are ignored, so the reported error names the first bad parameter.
  if (rc != SQLITE_OK && !slot) slot = store::detail::engine_error(db, rc);
}
}  // namespace

Statement& Statement::bind_text(int index, std::string_view value) {
  keep_bind_error(
      db_,
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      bind_error_);
  return *this;
}

// SQLITE_STATIC does not copy, so the caller must keep value's bytes alive while the statement
// uses this binding.
Statement& Statement::bind_text_no_copy(int index, std::string_view value) {
  keep_bind_error(
      db_,
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8),
      bind_error_);
  return *this;
}

Statement& Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Statement& Statement::bind_optional_text_no_copy(int index,
                                                 const std::optional<std::string>& value) {
  return value ? bind_text_no_copy(index, *value) : bind_null(index);
}

Statement& Statement::bind_int64(int index, int64_t value) {
  keep_bind_error(db_, sqlite3_bind_int64(stmt_, index, value), bind_error_);
  return *this;
}

Statement& Statement::bind_double(int index, double value) {
  keep_bind_error(db_, sqlite3_bind_double(stmt_, index, value), bind_error_);
  return *this;
}

Statement& Statement::bind_null(int index) {
  keep_bind_error(db_, sqlite3_bind_null(stmt_, index), bind_error_);
  return *this;
}

Statement& Statement::bind(int index, const SqlValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return bind_int64(index, *i);
  if (const auto* d = std::get_if<double>(&value)) return bind_double(index, *d);
  if (const auto* s = std::get_if<std::string_view>(&value)) return bind_text(index, *s);
  // Any alternative other than int64, double or string_view binds NULL.
  return bind_null(index);
}

Result<void, DbError> Statement::bind_all(std::initializer_list<SqlValue> values) {
  const int needed = parameter_count();
  const int given = static_cast<int>(values.size());
  // The count is checked before anything is bound, so a mismatched list binds nothing; 2 values
  // for 3 placeholders fails with given 2 and needed 3.
  if (given != needed) return fail(DbError::invalid_parameter_count(given, needed));
  int index = 1;
  // The returned references are ignored; failures collect in bind_error_ and are checked just
  // below.
  for (const SqlValue& value : values) bind(index++, value);
  if (bind_error_) return fail(*std::exchange(bind_error_, std::nullopt));
  return {};
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Result<bool, DbError> Statement::step() {
  // A pending bind failure is reported here instead of running with a parameter unbound, and it is
  // cleared so the next step runs.
  if (bind_error_) return fail(*std::exchange(bind_error_, std::nullopt));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError error = store::detail::engine_error(db_, rc);
  // The error is read from the connection first, then the statement is reset so it can run again.
  sqlite3_reset(stmt_);
  return fail(std::move(error));
}

Result<int64_t, DbError> Statement::execute() {
  while (true) {
    TW_TRY(row, step());
    if (!row) break;
  }
  // sqlite3_changes64 counts the rows changed by the connection's most recent INSERT, UPDATE or
  // DELETE.
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // Unlike reset, this also drops bound values and any recorded bind failure.
  bind_error_.reset();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::column_type(int index) const {
  return to_column_type(sqlite3_column_type(stmt_, index));
}

Result<void, DbError> Statement::check_column(int index, ColumnType wanted, bool allow_null) const {
  // An out-of-range index gives an index error before SQLite is asked for the column's type.
  if (index < 0 || index >= sqlite3_column_count(stmt_)) {
    return fail(DbError::invalid_column_index(index));
  }
  const int type = sqlite3_column_type(stmt_, index);
  const ColumnType actual = to_column_type(type);
  // An integer is accepted where a real is wanted because sqlite3_column_double converts it, so a
  // stored 3 reads as 3.0. The reverse is refused.
  if (actual == wanted || (allow_null && actual == ColumnType::Null) ||
      (wanted == ColumnType::Real && actual == ColumnType::Integer)) {
    return {};
  }
  const char* name = sqlite3_column_name(stmt_, index);
  // The mismatch is passed through noted, which keeps a note on the connection when the error
  // counts as damage.
  return fail(store::detail::noted(
      db_, DbError::invalid_column_type(index, name != nullptr ? name : "", type_name(type))));
}

Result<std::string_view, DbError> Statement::column_text_view(int index) const {
  TW_RETURN_IF_ERROR(check_column(index, ColumnType::Text, /*allow_null=*/false));
  // The text is fetched before its byte count so that the count is for the UTF-8 form just
  // produced. A null pointer gives an empty view.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int bytes = sqlite3_column_bytes(stmt_, index);
  // The view points into SQLite's memory and is valid only until the statement steps, resets or
  // converts this column.
  return std::string_view(text != nullptr ? text : "", static_cast<size_t>(bytes));
}

Result<std::string, DbError> Statement::column_text(int index) const {
  TW_TRY(view, column_text_view(index));
  return std::string(view);
}

Result<std::optional<std::string>, DbError> Statement::column_optional_text(int index) const {
  TW_RETURN_IF_ERROR(check_column(index, ColumnType::Text, /*allow_null=*/true));
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int bytes = sqlite3_column_bytes(stmt_, index);
  return std::optional<std::string>(std::in_place, text != nullptr ? text : "",
                                    static_cast<size_t>(bytes));
}

Result<int64_t, DbError> Statement::column_int64(int index) const {
  TW_RETURN_IF_ERROR(check_column(index, ColumnType::Integer, /*allow_null=*/false));
  // Only stored integers pass check_column here; reals and text are refused, not converted.
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<int64_t>, DbError> Statement::column_optional_int64(int index) const {
  TW_RETURN_IF_ERROR(check_column(index, ColumnType::Integer, /*allow_null=*/true));
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<int64_t>();
  return std::optional<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<double, DbError> Statement::column_double(int index) const {
  TW_RETURN_IF_ERROR(check_column(index, ColumnType::Real, /*allow_null=*/false));
  return sqlite3_column_double(stmt_, index);
}

}  // namespace tw
