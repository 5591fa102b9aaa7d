#include "tw/index/repository.h"

#include "tw/core/data_dir.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/store/repos.h"

#include <system_error>
#include <utility>

namespace tw::index {
namespace {

OpenError step_error(OpenStep step, const std::filesystem::path& db_path, DbError db = {}) {
  return OpenError{step, {}, std::move(db), db_path, std::nullopt};
}

// Whether a file that may hold an index stands at `path`: anything (a dangling link included) but
// an empty file, which is what an interrupted first open leaves; a path the system cannot tell
// about counts as none.
bool index_file_at(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) return true;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error || size > 0;
}

// Whether an index that the writing open failed on may still be read: one stands there, and the
// failure was about writing (a read-only folder or file, a full disk), not the file's content or
// another writer's lock.
bool may_read_instead(const std::filesystem::path& db_path, const DbError& error) {
  if (error.is_unusable_file() || error.is_busy_or_locked()) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(db_path, ignored) &&
         std::filesystem::file_size(db_path, ignored) > 0;
}

// The repository's row in an index opened read-only; none when the index holds no repository.
Result<std::optional<int64_t>, OpenError> held_repo(Database& db, const IndexTarget& target) {
  Result<std::optional<int64_t>, DbError> found = store::repos::find_repo(db, target.root_path);
  if (!found) return fail(step_error(OpenStep::Repository, target.db_path, found.error()));
  if (*found) return *found;
  Result<int64_t, DbError> rows = store::repos::repo_count(db);
  if (!rows) return fail(step_error(OpenStep::Repository, target.db_path, rows.error()));
  if (*rows == 0) return std::optional<int64_t>();
  return fail(step_error(OpenStep::OtherRoot, target.db_path));
}

Result<OpenRepository, OpenError> open_for_reading(RepoPlace place) {
  const std::filesystem::path db_path = place.target.db_path;
  if (!index_file_at(db_path)) return fail(step_error(OpenStep::NoIndex, db_path));
  Result<Database, DbError> db = Database::open_existing(db_path);
  if (!db) return fail(step_error(OpenStep::Database, db_path, db.error()));
  TW_TRY(repo_id, held_repo(*db, place.target));
  if (!repo_id) return fail(step_error(OpenStep::NoIndex, db_path));
  return OpenRepository{std::move(place), std::move(*db), *repo_id, std::nullopt};
}

// The index opened for writing; for the server, when that cannot be, the index as it stands,
// read-only, for the repository it already holds.
Result<OpenRepository, OpenError> open_for_writing(RepoPlace place, OpenMode mode) {
  const IndexTarget& target = place.target;
  // Without a start-up run there is nothing to build: the index is opened where it stands.
  Result<Database, DbError> writable = mode == OpenMode::Index || place.config.auto_index
                                           ? open_index_db(target.db_path)
                                           : Database::open(target.db_path);
  if (writable) {
    Result<int64_t, DbError> repo_id =
        store::repos::register_repo(*writable, target.alias, target.root_path);
    if (!repo_id) return fail(step_error(OpenStep::Repository, target.db_path, repo_id.error()));
    return OpenRepository{std::move(place), std::move(*writable), *repo_id, std::nullopt};
  }
  const DbError& write_error = writable.error();
  if (mode != OpenMode::Serve || !may_read_instead(target.db_path, write_error)) {
    return fail(step_error(OpenStep::Database, target.db_path, write_error));
  }
  Result<Database, DbError> readable = Database::open_existing(target.db_path);
  if (!readable) return fail(step_error(OpenStep::Database, target.db_path, write_error));
  Result<std::optional<int64_t>, DbError> found =
      store::repos::find_repo(*readable, target.root_path);
  if (found && *found) {
    return OpenRepository{std::move(place), std::move(*readable), **found, write_error};
  }
  OpenError error = found ? step_error(OpenStep::OtherRoot, target.db_path)
                          : step_error(OpenStep::Repository, target.db_path, found.error());
  error.write_error = write_error;
  return fail(std::move(error));
}

}  // namespace

Result<RepoPlace, OpenError> find_repository(const std::filesystem::path& root_arg, bool create) {
  Result<RepoRoot> root = resolve_repo_root(root_arg);
  if (!root) return fail(OpenError{OpenStep::Root, root.error(), {}, {}, std::nullopt});
  Config config = Config::load(root->path);
  Result<std::filesystem::path> data_dir = create ? prepare_data_dir(root->path, config.data_dir)
                                                  : locate_data_dir(root->path, config.data_dir);
  if (!data_dir) return fail(OpenError{OpenStep::DataDir, data_dir.error(), {}, {}, std::nullopt});
  const std::string& root_text = root->path.native();
  IndexTarget target{root->path, data_files::index_db(*data_dir), root->alias,
                     text::is_valid_utf8(root_text) ? root_text : std::string()};
  return RepoPlace{std::move(*root), std::move(config), std::move(*data_dir), std::move(target)};
}

Result<OpenRepository, OpenError> open_repository(const std::filesystem::path& root_arg,
                                                  OpenMode mode) {
  const bool reading = mode == OpenMode::Read;
  Result<RepoPlace, OpenError> place = find_repository(root_arg, !reading);
  // A link at the data folder is said as it is: it is no missing index.
  if (!place && reading && !is_linked_data_dir(place.error().error)) {
    return fail(step_error(OpenStep::NoIndex, {}));
  }
  if (!place) return fail(std::move(place).error());
  if (reading) return open_for_reading(std::move(*place));
  return open_for_writing(std::move(*place), mode);
}

}  // namespace tw::index
