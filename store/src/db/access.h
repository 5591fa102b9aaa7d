// DatabaseAccess: the statements of a `Database` for the store's own free functions (the rows of
// the graph and of the memory database). Nothing outside the store reaches them.
#pragma once

#include "tw/store/db.h"

namespace tw::store::detail {

struct DatabaseAccess {
  static Result<Statement, DbError> prepare(Database& db, std::string_view sql) {
    return db.prepare(sql);
  }
  static Result<Statement, DbError> prepare_cached(Database& db, std::string_view sql) {
    return db.prepare_cached(sql);
  }
  static Result<void, DbError> execute_batch(Database& db, std::string_view sql) {
    return db.execute_batch(sql);
  }
  static Result<int64_t, DbError> execute(Database& db, std::string_view sql,
                                          std::initializer_list<SqlValue> params = {}) {
    return db.execute(sql, params);
  }
  static sqlite3* connection(const Database& db) { return db.connection(); }
};

}  // namespace tw::store::detail
