// Registering repositories (the `repos` table).
#include "tw/core/try.h"
#include "tw/store/db.h"

namespace tw {

// The id is read back by alias in a second query because an ON CONFLICT update does not change
// last_insert_rowid.
Result<int64_t, DbError> Database::upsert_repo(std::string_view alias, std::string_view root_path) {
  TW_RETURN_IF_ERROR(wait_for_write_lock([&] {
    return execute(
        "INSERT INTO repos (alias, root_path) VALUES (?1, ?2) "
        "ON CONFLICT(alias) DO UPDATE SET root_path = excluded.root_path",
        {alias, root_path});
  }));
  TW_TRY(stmt, prepare("SELECT id FROM repos WHERE alias = ?1"));
  stmt.bind_text(1, alias);
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<std::optional<int64_t>, DbError> Database::find_repo(std::string_view root_path) {
  // Among several rows with this root, the lowest id wins.
  TW_TRY(by_root, prepare("SELECT id FROM repos WHERE root_path = ?1 ORDER BY id LIMIT 1"));
  by_root.bind_text(1, root_path);
  TW_TRY(found, by_root.step());
  if (found) {
    TW_TRY(id, by_root.column_int64(0));
    return std::optional<int64_t>(id);
  }
  // When no root matches, a file holding exactly one repository yields that one whatever its root;
  // zero or several yield an empty optional.
  TW_TRY(rows, repo_count());
  if (rows != 1) return std::optional<int64_t>();
  TW_TRY(sole, prepare("SELECT id FROM repos"));
  TW_TRY(row, sole.step());
  if (!row) return fail(DbError::query_returned_no_rows());
  TW_TRY(id, sole.column_int64(0));
  return std::optional<int64_t>(id);
}

Result<int64_t, DbError> Database::repo_count() {
  TW_TRY(stmt, prepare("SELECT COUNT(*) FROM repos"));
  TW_TRY(row, stmt.step());
  if (!row) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<int64_t, DbError> Database::register_repo(std::string_view alias,
                                                 std::string_view root_path) {
  TW_TRY(found, find_repo(root_path));
  // No match at all inserts a new repository, or repoints an existing alias to this root.
  if (!found) return upsert_repo(alias, root_path);
  // The one repository of the file, found under another root: moved or copied, it is this one.
  TW_TRY(changed, wait_for_write_lock([&] {
           return execute(
               "UPDATE repos SET alias = ?1, root_path = ?2 "
               "WHERE id = ?3 AND root_path IS NOT ?2",
               {alias, root_path, *found});
         }));
  (void)changed;
  return *found;
}

Result<void, DbError> Database::mark_repo_indexed(int64_t repo_id) {
  TW_RETURN_IF_ERROR(wait_for_write_lock([&] {
    // An unknown id updates nothing and still succeeds; datetime('now') stores UTC text.
    return execute("UPDATE repos SET last_indexed = datetime('now') WHERE id = ?1", {repo_id});
  }));
  return {};
}

}  // namespace tw
