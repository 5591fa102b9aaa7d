// Private helpers around the SQLite C API: owning pointers, engine errors and the connection's
// statement cache. Only store sources include this (and with it sqlite3.h).
#pragma once

#include "tw/store/error.h"

#include <sqlite3.h>

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tw::store::detail {

struct StmtFinalize {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

/// The engine's error for a failed call on `db` (its message, or the code's text without one),
/// noted on the connection (`noted`).
DbError engine_error(sqlite3* db, int rc);
/// `error` with the system's reason added when it is an I/O failure of `db` whose system error is
/// known ("disk I/O error: File too large (os error 27)"): the engine's text alone does not say
/// whether the disk is full, a file size limit was reached or the device failed.
DbError with_system_cause(sqlite3* db, DbError error);

/// `error`, met on `db`: when it is damage (`DbError::is_damage`), the connection keeps a note of
/// it until `take_damage_note`.
DbError noted(sqlite3* db, DbError error);
/// Whether a statement of `db` met damage since the last call; clears the note.
bool take_damage_note(sqlite3* db);

/// Prepared statements kept by SQL text, most recently used first; when a 17th is put back the
/// least recently used one is finalised. A statement is taken out while it is lent, so it is never
/// lent twice at once.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 16;

  /// The cached statement for `sql`, removed from the cache, or null.
  StmtPtr take(std::string_view sql);
  /// Returns a lent statement (already reset) as the most recently used one.
  void put_back(std::string sql, StmtPtr stmt);
  size_t size() const { return entries_.size(); }

 private:
  std::list<std::pair<std::string, StmtPtr>> entries_;
};

}  // namespace tw::store::detail
