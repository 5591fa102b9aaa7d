#include "tw/core/error.h"

#include "db/sqlite_util.h"

namespace tw::store::detail {

DbError engine_error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return with_system_cause(db,
                           DbError::sqlite(rc, message != nullptr ? message : sqlite3_errstr(rc)));
}

DbError with_system_cause(sqlite3* db, DbError error) {
  if (db == nullptr || error.primary_code() != SQLITE_IOERR) return error;
  const int os_error = sqlite3_system_errno(db);
  if (os_error == 0) return error;
  error.message += ": " + os_error_text(os_error);
  return error;
}

StmtPtr StatementCache::take(std::string_view sql) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == sql) {
      StmtPtr stmt = std::move(it->second);
      entries_.erase(it);
      return stmt;
    }
  }
  return nullptr;
}

void StatementCache::put_back(std::string sql, StmtPtr stmt) {
  entries_.emplace_front(std::move(sql), std::move(stmt));
  while (entries_.size() > kCapacity) entries_.pop_back();
}

}  // namespace tw::store::detail
