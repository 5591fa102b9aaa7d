// DatabaseTestAccess: the raw statements of a `Database`, for tests and benchmarks that look into
// or damage an index or memory file, and for the store's own row modules (through
// `store::detail::DatabaseAccess`). No other library's sources include this header (the layering
// check holds them to that): the store owns every statement.
#pragma once

#include "tw/store/db.h"

namespace tw {

struct DatabaseTestAccess {
  static Result<Statement, DbError> prepare(Database& db, std::string_view sql) {
    return db.prepare(sql);
  }
  /// A statement from the connection's cache.
  static Result<Statement, DbError> prepare_cached(Database& db, std::string_view sql) {
    return db.prepare_cached(sql);
  }
  /// Runs one or more statements, discarding their rows.
  static Result<void, DbError> execute_batch(Database& db, std::string_view sql) {
    return db.execute_batch(sql);
  }
  /// Prepares, binds and runs one statement; gives the rows it changed.
  static Result<int64_t, DbError> execute(Database& db, std::string_view sql,
                                          std::initializer_list<SqlValue> params = {}) {
    return db.execute(sql, params);
  }
  static sqlite3* connection(const Database& db) { return db.connection(); }
};

}  // namespace tw
