// Brings an index written before the `name_words` column up to date: adds the column, fills it
// from the stored names and builds the full-text table again with it, in one transaction.
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/search.h"

#include "db/connection.h"
#include "db/schema.h"
#include <sqlite3.h>

#include <memory>
#include <string>

namespace tw::store::detail {
namespace {

using StmtPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The handle is wrapped before rc is checked, so it is finalized on every return, even when
// prepare fails.
Result<StmtPtr, DbError> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  StmtPtr stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK)
    return fail(DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
  return stmt;
}

DbError last_error(sqlite3* db) {
  return DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Writes the words of every stored name that has any (the triggers are dropped meanwhile).
Result<void, DbError> fill_name_words(sqlite3* db) {
  // Both statements are prepared once, and the update steps row by row while the read over the
  // same table is still open.
  TW_TRY(read, prepare(db, "SELECT id, name FROM nodes"));
  TW_TRY(write, prepare(db, "UPDATE nodes SET name_words = ?2 WHERE id = ?1"));
  int rc = SQLITE_ROW;
  // rc keeps the last step's result, so a read that ends in an error rather than SQLITE_DONE is
  // reported after the loop.
  while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1));
    const int size = sqlite3_column_bytes(read.get(), 1);
    // A null name is passed on as an empty view.
    const std::string words =
        search::name_words(name != nullptr ? std::string_view(name, size) : std::string_view{});
    // A name with no words leaves name_words NULL, the value the new column starts with.
    if (words.empty()) continue;
    sqlite3_stmt* w = write.get();
    sqlite3_bind_int64(w, 1, sqlite3_column_int64(read.get(), 0));
    // SQLITE_TRANSIENT makes the engine copy the text, because words is destroyed at the end of
    // each pass.
    sqlite3_bind_text(w, 2, words.data(), static_cast<int>(words.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(w) != SQLITE_DONE) return fail(last_error(db));
    sqlite3_reset(w);
  }
  if (rc != SQLITE_DONE) return fail(last_error(db));
  return {};
}

Result<void, DbError> add_name_words_in_transaction(sqlite3* db) {
  // The old triggers and full-text table are dropped first, so the fill's updates write nothing to
  // the full-text index row by row.
  TW_RETURN_IF_ERROR(exec_batch(db,
                                "ALTER TABLE nodes ADD COLUMN name_words TEXT;\n"
                                "DROP TRIGGER IF EXISTS nodes_ai;\n"
                                "DROP TRIGGER IF EXISTS nodes_ad;\n"
                                "DROP TRIGGER IF EXISTS nodes_au;\n"
                                "DROP TABLE IF EXISTS nodes_fts;"));
  TW_RETURN_IF_ERROR(fill_name_words(db));
  // The table is created with the new column, then its triggers, and the rebuild fills it from
  // every node in one pass.
  TW_RETURN_IF_ERROR(exec_batch(db, schema::kNodesFtsCreate));
  for (const schema::DeferredObject& trigger : schema::kDeferredTextTriggers) {
    // The string copy gives exec_batch text that ends in a null character.
    TW_RETURN_IF_ERROR(exec_batch(db, std::string(trigger.create).c_str()));
  }
  return exec_batch(db, schema::kRebuildNodesFts);
}

}  // namespace

// The probe prepares only when the column exists, so an index that is already up to date returns
// at once.
Result<void, DbError> add_name_words(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  const int rc =
      sqlite3_prepare_v2(db, "SELECT name_words FROM nodes LIMIT 0", -1, &probe, nullptr);
  sqlite3_finalize(probe);
  if (rc == SQLITE_OK) return {};
  // The savepoint makes the whole migration one unit, which can be undone as a whole.
  TW_RETURN_IF_ERROR(exec_batch(db, "SAVEPOINT tw_name_words;"));
  auto added = add_name_words_in_transaction(db);
  if (!added) {
    if (auto undone = exec_batch(db, "ROLLBACK TO tw_name_words; RELEASE tw_name_words;");
        !undone) {
      // A failed rollback is only logged, so the migration's own error is still the one returned.
      log::debug(kTarget, "Rollback of the name words migration failed: {}",
                 to_string(undone.error()));
    }
    // A busy or locked error is returned unchanged, while any other error becomes MigrationFailed,
    // which is_unusable_file counts.
    if (added.error().is_busy_or_locked()) return added;
    return fail(DbError::migration_failed(added.error()));
  }
  return exec_batch(db, "RELEASE tw_name_words;");
}

}  // namespace tw::store::detail
