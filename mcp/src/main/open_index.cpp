#include "open_index.h"

#include "tw/core/data_dir.h"
#include "tw/core/text.h"
#include "tw/index/repo_root.h"

#include "index_chain.h"

#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace tw::cli {

namespace {

// Whether anything (a dangling link included) but an empty file stands at `path`: an empty file is
// what an interrupted first open leaves, and holds no index.
bool something_at(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) return true;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error || size > 0;
}

// The report commands never repair an index: a damaged one (or one holding what this program did
// not put there) is reported with its name and the command that rebuilds it.
CliError open_error(const std::filesystem::path& db_path, const DbError& error) {
  if (!error.is_unusable_file()) return from_db_error(error);
  return CliError{
      fmt::format("Index database {} is damaged; run 'tarn-wick-mcp index' to rebuild it",
                  text::to_valid_utf8(db_path.native())),
      {to_string(error)},
      to_error(error).db};
}

}  // namespace

Result<std::optional<OpenIndex>, CliError> open_existing_index(const std::string& root_arg) {
  Config config = Config::load(root_arg);
  Result<std::filesystem::path> data_dir = locate_data_dir(root_arg, config.data_dir);
  if (!data_dir) return std::optional<OpenIndex>();
  const std::filesystem::path db_path = *data_dir / "index.db";
  if (!something_at(db_path)) return std::optional<OpenIndex>();

  auto root = index::resolve_repo_root(root_arg);
  if (!root) return fail(from_error(root.error()));
  auto db = Database::open_existing(db_path);
  if (!db) return fail(open_error(db_path, db.error()));
  const std::string& root_text = root->path.native();
  auto repo_id = db->find_repo(text::is_valid_utf8(root_text) ? root_text : std::string());
  if (!repo_id) return fail(open_error(db_path, repo_id.error()));
  if (!*repo_id) {
    auto rows = db->repo_count();
    if (!rows) return fail(open_error(db_path, rows.error()));
    if (*rows == 0) return std::optional<OpenIndex>();
    return fail(CliError{fmt::format("Index database {} was built for another repository "
                                     "location; run 'tarn-wick-mcp index' to index this one",
                                     text::to_valid_utf8(db_path.native())),
                         {}});
  }
  return std::optional<OpenIndex>(OpenIndex{std::move(config), std::move(*db), **repo_id});
}

}  // namespace tw::cli
