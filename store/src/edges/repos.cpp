// Registering repositories (the `repos` table).
#include "tw/core/try.h"
#include "tw/store/db.h"

namespace tw {

Result<int64_t, DbError> Database::upsert_repo(std::string_view alias, std::string_view root_path) {
  TW_TRY(changed, wait_for_write_lock([&] {
           return execute(
               "INSERT INTO repos (alias, root_path) VALUES (?1, ?2) "
               "ON CONFLICT(alias) DO UPDATE SET root_path = excluded.root_path",
               {alias, root_path});
         }));
  (void)changed;
  TW_TRY(stmt, prepare("SELECT id FROM repos WHERE alias = ?1"));
  stmt.bind_text(1, alias);
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<void, DbError> Database::mark_repo_indexed(int64_t repo_id) {
  TW_TRY(changed, wait_for_write_lock([&] {
           return execute("UPDATE repos SET last_indexed = datetime('now') WHERE id = ?1",
                          {repo_id});
         }));
  (void)changed;
  return {};
}

}  // namespace tw
