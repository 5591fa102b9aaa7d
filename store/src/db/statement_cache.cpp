/*
 * Turns SQLite result codes into DbError values, appending the OS error text to I/O failures and
 * marking the connection when an error counts as damage, until take_damage_note reads and clears
 * that mark. Separately keeps a short list of prepared statements keyed by their SQL text, most
 * recently returned first.
 */
#include "tw/core/error.h"

#include "db/sqlite_util.h"

namespace tw::store::detail {

namespace {
// The name of the connection's note of damage: its client data, the connection itself when set.
constexpr char kDamageNote[] = "tw.damage";
}  // namespace

DbError engine_error(sqlite3* db, int rc) {
  // Without a connection only the code's generic text exists; a null message from the connection
  // also falls back to it.
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return noted(db, with_system_cause(
                       db, DbError::sqlite(rc, message != nullptr ? message : sqlite3_errstr(rc))));
}

DbError with_system_cause(sqlite3* db, DbError error) {
  // Only the primary code SQLITE_IOERR gets the OS errno, and an errno of 0 means none was
  // recorded.
  if (db == nullptr || error.primary_code() != SQLITE_IOERR) return error;
  const int os_error = sqlite3_system_errno(db);
  if (os_error == 0) return error;
  error.message += ": " + os_error_text(os_error);
  return error;
}

DbError noted(sqlite3* db, DbError error) {
  if (db != nullptr && error.is_damage()) sqlite3_set_clientdata(db, kDamageNote, db, nullptr);
  return error;
}

bool take_damage_note(sqlite3* db) {
  // The note is cleared once read, so a second call returns false until another damage error is
  // noted.
  if (db == nullptr || sqlite3_get_clientdata(db, kDamageNote) == nullptr) return false;
  sqlite3_set_clientdata(db, kDamageNote, nullptr, nullptr);
  return true;
}

// A hit is removed from the list, so one cached statement is held by at most one caller until
// put_back returns it.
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
  // Returned statements go to the front, so trimming past kCapacity drops the one put back longest
  // ago.
  entries_.emplace_front(std::move(sql), std::move(stmt));
  while (entries_.size() > kCapacity) entries_.pop_back();
}

}  // namespace tw::store::detail
