/*
 * Opens an index for a run, preferring a separate build file, and publishes that build in place
 * after indexing. If another index was put in place first, it opens that one, registers the
 * repository there and indexes again.
 */
#include "tw/index/index_db.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/repos.h"

#include "run_log.h"

namespace tw::index {

Result<Database, DbError> open_index_db(const std::filesystem::path& db_path) {
  Result<std::optional<Database>, DbError> build = Database::open_build(db_path);
  // Both a success without a build and a failure fall through to opening in place; only the
  // failure is logged.
  if (build && *build) return std::move(**build);
  // No build where one cannot be made: the index made in place reports what stands in its way.
  if (!build) log::debug(run::kTarget, "No first build: {}", to_string(build.error()));
  return Database::open(db_path);
}

Result<IndexStats> index_and_publish(Indexer& indexer, Database& db, int64_t& repo_id,
                                     const IndexTarget& target) {
  TW_TRY(stats, indexer.index_repo(db, repo_id, target.root));
  // A database opened in place is not a build, so there is nothing to publish.
  if (!db.is_build()) return stats;
  Result<std::optional<Database>, DbError> published = Database::publish(std::move(db));
  if (!published) return fail(to_error(published.error()));
  if (*published) {
    db = std::move(**published);
    return stats;
  }
  log::info(run::kTarget, "Another index was put in place meanwhile, indexing into it");
  Result<Database, DbError> existing = Database::open(target.db_path);
  if (!existing) return fail(to_error(existing.error()));
  db = std::move(*existing);
  Result<int64_t, DbError> registered =
      store::repos::register_repo(db, target.alias, target.root_path);
  if (!registered) return fail(to_error(registered.error()));
  // The caller's `repo_id` is replaced by the id registered in the database now open.
  repo_id = *registered;
  return indexer.index_repo(db, repo_id, target.root);
}

}  // namespace tw::index
