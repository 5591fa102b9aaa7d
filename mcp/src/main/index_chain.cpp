#include "index_chain.h"

#include "tw/core/text.h"
#include "tw/index/repo_root.h"

#include <system_error>

namespace tw::cli {

CliError from_db_error(const DbError& error) { return CliError{to_string(error), {}}; }

Result<IndexedRepo, CliError> run_index_chain(const std::string& root_arg) {
  auto root = index::resolve_repo_root(root_arg);
  if (!root) return fail(from_error(root.error()));
  Config config = Config::load(root->path);

  const std::filesystem::path data_dir = root->path / config.data_dir;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return fail(from_error(Error::io(error.value())));

  auto db = Database::open(data_dir / "index.db");
  if (!db) return fail(from_db_error(db.error()));
  const std::string& root_text = root->path.native();
  auto repo_id =
      db->upsert_repo(root->alias, text::is_valid_utf8(root_text) ? root_text : std::string());
  if (!repo_id) return fail(from_db_error(repo_id.error()));

  index::Indexer indexer;
  indexer.max_file_size = config.max_file_size;
  indexer.max_files = config.max_files;
  indexer = std::move(indexer).with_ignore_patterns(config.ignore_patterns);
  indexer.filter_secrets = config.filter_secrets;
  indexer = std::move(indexer).with_rules(config.rules);
  auto stats = indexer.index_repo(*db, *repo_id, root->path);
  if (!stats) return fail(from_error(stats.error()));

  return IndexedRepo{root->path, std::move(config), std::move(*db), *repo_id, *stats};
}

}  // namespace tw::cli
