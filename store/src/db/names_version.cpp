// Brings an index whose stored names an older parser wrote up to date: the parser's naming rules
// have a version, kept in the database header (`PRAGMA user_version`); an index written under an
// older version has every file's hash cleared, so that the next index run parses every file again
// and stores its names as a run from scratch would. The schema is unchanged.
#include "tw/core/try.h"

#include "db/connection.h"
#include <sqlite3.h>

#include <string>

namespace tw::store::detail {
namespace {

// Raised whenever the qualified names the parser gives symbols or edge ends change.
constexpr int kNamesVersion = 1;

Result<int, DbError> stored_version(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) {
    return fail(DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
  }
  const int rc = sqlite3_step(raw);
  const int version = rc == SQLITE_ROW ? sqlite3_column_int(raw, 0) : 0;
  sqlite3_finalize(raw);
  if (rc != SQLITE_ROW) {
    return fail(DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
  }
  return version;
}

}  // namespace

Result<void, DbError> parse_again_for_new_names(sqlite3* db) {
  TW_TRY(version, stored_version(db));
  if (version >= kNamesVersion) return {};
  const std::string batch =
      "SAVEPOINT tw_names_version;\n"
      "UPDATE files SET blake3_hash = '';\n"
      "PRAGMA user_version = " +
      std::to_string(kNamesVersion) +
      ";\n"
      "RELEASE tw_names_version;";
  auto done = exec_batch(db, batch.c_str());
  if (done) return {};
  (void)exec_batch(db, "ROLLBACK TO tw_names_version; RELEASE tw_names_version;");
  if (done.error().is_busy_or_locked()) return done;
  return fail(DbError::migration_failed(done.error()));
}

}  // namespace tw::store::detail
