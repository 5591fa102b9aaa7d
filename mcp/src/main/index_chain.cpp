#include "index_chain.h"

#include "tw/core/data_dir.h"
#include "tw/core/text.h"
#include "tw/index/index_db.h"
#include "tw/index/repo_root.h"

#include <fmt/format.h>

namespace tw::cli {

CliError from_db_error(const DbError& error) {
  return CliError{to_string(error), {}, to_error(error).db};
}

Result<IndexedRepo, CliError> run_index_chain(const std::string& root_arg) {
  auto root = index::resolve_repo_root(root_arg);
  if (!root) return fail(from_error(root.error()));
  Config config = Config::load(root->path);

  Result<std::filesystem::path> data_dir = prepare_data_dir(root->path, config.data_dir);
  if (!data_dir) return fail(CliError{data_dir.error().message, {}});

  const std::filesystem::path db_path = *data_dir / "index.db";
  auto db = index::open_index_db(db_path);
  if (!db) {
    // The engine's own messages do not say which file they are about.
    if (db.error().kind != DbErrorKind::Sqlite) return fail(from_db_error(db.error()));
    return fail(CliError{fmt::format("Cannot open index database {}: {}",
                                     text::to_valid_utf8(db_path.native()), db.error().message),
                         {},
                         to_error(db.error()).db});
  }
  const std::string& root_text = root->path.native();
  const index::IndexTarget target{root->path, db_path, root->alias,
                                  text::is_valid_utf8(root_text) ? root_text : std::string()};
  auto repo_id = db->register_repo(target.alias, target.root_path);
  if (!repo_id) return fail(from_db_error(repo_id.error()));

  index::Indexer indexer(index::options_from_config(config));
  auto stats = index::index_and_publish(indexer, *db, *repo_id, target);
  if (!stats) return fail(from_error(stats.error()));

  return IndexedRepo{root->path, std::move(config), std::move(*db), *repo_id, *stats};
}

}  // namespace tw::cli
