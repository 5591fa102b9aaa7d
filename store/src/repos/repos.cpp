// Registering repositories (the `repos` table).
#include "tw/store/repos.h"

#include "tw/core/try.h"
#include "tw/store/db.h"

#include "db/access.h"

namespace tw::store::repos {

using detail::DatabaseAccess;

// Runs the insert-or-update under the write lock, then reads the id back with a second query by
// alias. A new alias inserts a row, and an existing alias gets its root_path replaced. If the
// lookup finds no row, the call fails with query_returned_no_rows.
Result<int64_t, DbError> upsert_repo(Database& db, std::string_view alias,
                                     std::string_view root_path) {
  TW_RETURN_IF_ERROR(DatabaseAccess::wait_for_write_lock(db, [&] {
    return DatabaseAccess::execute(
        db,
        "INSERT INTO repos (alias, root_path) VALUES (?1, ?2) "
        "ON CONFLICT(alias) DO UPDATE SET root_path = excluded.root_path",
        {alias, root_path});
  }));
  TW_TRY(stmt, DatabaseAccess::prepare(db, "SELECT id FROM repos WHERE alias = ?1"));
  stmt.bind_text(1, alias);
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

// An exact root_path match wins, and the lowest id is taken if several rows share the root.
// Otherwise the sole repository's id is returned whatever its root, and an empty optional is
// returned when the table holds zero or several rows.
Result<std::optional<int64_t>, DbError> find_repo(Database& db, std::string_view root_path) {
  TW_TRY(by_root, DatabaseAccess::prepare(
                      db, "SELECT id FROM repos WHERE root_path = ?1 ORDER BY id LIMIT 1"));
  by_root.bind_text(1, root_path);
  TW_TRY(found, by_root.step());
  if (found) {
    TW_TRY(id, by_root.column_int64(0));
    return std::optional<int64_t>(id);
  }
  TW_TRY(rows, repo_count(db));
  // With no rows, or with two or more, no repository can be chosen by elimination.
  if (rows != 1) return std::optional<int64_t>();
  TW_TRY(sole, DatabaseAccess::prepare(db, "SELECT id FROM repos"));
  TW_TRY(row, sole.step());
  // The count said one row, so an empty select here is reported as an error rather than as "not
  // found".
  if (!row) return fail(DbError::query_returned_no_rows());
  TW_TRY(id, sole.column_int64(0));
  return std::optional<int64_t>(id);
}

Result<int64_t, DbError> repo_count(Database& db) {
  TW_TRY(stmt, DatabaseAccess::prepare(db, "SELECT COUNT(*) FROM repos"));
  TW_TRY(row, stmt.step());
  if (!row) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<int64_t, DbError> register_repo(Database& db, std::string_view alias,
                                       std::string_view root_path) {
  TW_TRY(found, find_repo(db, root_path));
  // No match at all: the alias decides, through upsert_repo, whether a row is inserted or
  // re-rooted.
  if (!found) return upsert_repo(db, alias, root_path);
  // The one repository of the file, found under another root: moved or copied, it is this one.
  TW_TRY(changed, DatabaseAccess::wait_for_write_lock(db, [&] {
           // "root_path IS NOT ?2" makes this a no-op when the row was found by its exact root, so
           // the alias is rewritten only for a moved or copied repository. The changed count is
           // ignored, and the found id is returned either way.
           return DatabaseAccess::execute(db,
                                          "UPDATE repos SET alias = ?1, root_path = ?2 "
                                          "WHERE id = ?3 AND root_path IS NOT ?2",
                                          {alias, root_path, *found});
         }));
  (void)changed;
  return *found;
}

Result<void, DbError> mark_repo_indexed(Database& db, int64_t repo_id) {
  // An unknown id updates no row and still succeeds; datetime('now') is the engine's current UTC
  // time.
  TW_RETURN_IF_ERROR(DatabaseAccess::wait_for_write_lock(db, [&] {
    return DatabaseAccess::execute(
        db, "UPDATE repos SET last_indexed = datetime('now') WHERE id = ?1", {repo_id});
  }));
  return {};
}

}  // namespace tw::store::repos
