// DatabaseAccess: the statements of a `Database`, its private reads and its wait for the write
// lock, for the store's own free functions (the repository, file, node and edge rows, symbol
// search, the rows of the graph and of the memory database). Nothing outside the store reaches
// them.
#pragma once

#include "tw/store/db.h"

#include <utility>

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
  /// `Database::read_privately`: `read` on a private reader outside a transaction.
  template <class Read>
  static auto read_privately(Database& db, Read read) -> decltype(read(db)) {
    return db.read_privately(std::move(read));
  }
  /// `Database::wait_for_write_lock`: `write`, waiting up to the writer wait for the write lock.
  template <class Write>
  static auto wait_for_write_lock(Database& db, Write write) -> decltype(write()) {
    return db.wait_for_write_lock(std::move(write));
  }
  /// In a `Bulk` load: the highest node id whose full-text entry is written (0: none yet).
  static int64_t bulk_text_upto(const Database& db) { return db.bulk_text_upto_; }
};

}  // namespace tw::store::detail
