// A first index built where nobody else reads it and renamed into place once complete. While it
// is built, nothing at the final name exists, so no other process can hold the index; the rename
// never replaces what another process may have put there meanwhile.
#include "db/build.h"

#include "tw/core/error.h"
#include "tw/core/log.h"
#include "tw/core/presence.h"
#include "tw/core/try.h"
#include "tw/store/db.h"

#include "db/connection.h"
#include "db/held_folder.h"
#include "db/schema.h"
#include "db/sqlite_util.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tw {
namespace store::detail {
namespace {

std::string build_prefix(const std::filesystem::path& final_path) {
  return final_path.filename().string() + ".build-";
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

void remove_build_files(const std::filesystem::path& path) {
  for (const char* suffix : kBuildCompanions) ::unlink(with_suffix(path, suffix).c_str());
  ::unlink(path.c_str());
}

// Whether `name` (below the prefix) is a companion of a build file, and which.
bool is_companion(std::string_view name) {
  for (std::string_view suffix : kBuildCompanions) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return true;
    }
  }
  return false;
}

// Removes the build file at `path` when no living build holds its lock.
void remove_if_abandoned(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ELOOP) ::unlink(path.c_str());  // a link put there: only the name goes
    return;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  remove_build_files(path);
}

std::string random_suffix() {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    random =
        static_cast<uint64_t>(::getpid()) * 2654435761u ^ static_cast<uint64_t>(::time(nullptr));
  }
  return fmt::format("{:016x}", random);
}

// Creates a new build file beside `final_path` and locks it. The file may be taken by a process
// cleaning up between its creation and its lock: then it is no longer linked at its name, and
// another name is tried.
Result<void, DbError> create_build_file(Build& build) {
  const std::filesystem::path folder = build.final_path.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path path = folder / (build_prefix(build.final_path) + random_suffix());
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fail(
          DbError::text(fmt::format("cannot create {}: {}", shown(path), os_error_text(errno))));
    }
    struct stat held {};
    struct stat named {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &held) != 0 ||
        ::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      continue;
    }
    build.path = path;
    build.lock = std::move(fd);
    return {};
  }
  return fail(
      DbError::text(fmt::format("cannot create a build file beside {}", shown(build.final_path))));
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid() && ::fsync(fd.get()) == 0) return;
  log::warn(kTarget, "Could not sync {}: {}", shown(folder), os_error_text(errno));
}

// The final name and its companions: anything there, or what cannot be told apart from it, means
// another index (or its remains), which is never replaced, nor mixed with a file it was not
// written for.
bool final_name_taken(const std::filesystem::path& final_path) {
  for (const std::filesystem::path& file : database_files(final_path)) {
    if (presence_at(file) != Presence::Absent) return true;
  }
  return false;
}

}  // namespace

// Renames without replacing; false with errno set when it could not be done. File systems
// without the flag get a link and an unlink, which fail the same way on an existing name.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

Build::~Build() {
  if (!published && !path.empty()) remove_build_files(path);
}

void remove_abandoned_builds(const std::filesystem::path& path) {
  const std::string prefix = build_prefix(path);
  std::error_code error;
  std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(),
                                         error);
  std::vector<std::filesystem::path> builds;
  std::vector<std::filesystem::path> companions;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    (is_companion(name) ? companions : builds).push_back(it->path());
  }
  for (const std::filesystem::path& build : builds) remove_if_abandoned(build);
  for (const std::filesystem::path& companion : companions) {
    // A companion outlives its build file only when a cleanup was cut short.
    const std::string name = companion.string();
    for (std::string_view suffix : kBuildCompanions) {
      if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
        continue;
      }
      const std::string owner = name.substr(0, name.size() - suffix.size());
      if (presence_at(owner) == Presence::Absent) ::unlink(name.c_str());
    }
  }
}

}  // namespace store::detail

Result<std::optional<Database>, DbError> Database::open_build(const std::filesystem::path& named) {
  TW_TRY(held, store::detail::hold(named));
  const std::filesystem::path& path = held.name;
  store::detail::remove_abandoned_builds(path);
  if (store::detail::final_name_taken(path)) return std::optional<Database>();
  auto build = std::make_unique<store::detail::Build>();
  build->final_path = path;
  TW_RETURN_IF_ERROR(store::detail::create_build_file(*build));
  const std::filesystem::path file = build->path;
  // On failure the build removes its file.
  TW_TRY(conn, store::detail::open_connection(file));
  Database db(conn.release());
  db.build_ = std::move(build);
  db.folder_ = std::move(held.folder);
  // Exclusive from the first statement on: no other connection may read the file at all.
  TW_RETURN_IF_ERROR(store::detail::exec_batch(db.conn_.get(), "PRAGMA locking_mode = EXCLUSIVE;"));
  TW_RETURN_IF_ERROR(store::detail::set_up_index_db(db.conn_.get(), file));
  TW_RETURN_IF_ERROR(store::detail::exec_batch(db.conn_.get(), store::schema::kBuildSettings));
  return std::optional<Database>(std::move(db));
}

Result<std::optional<Database>, DbError> Database::publish(Database build) {
  TW_CHECK(build.build_ != nullptr, "publish of a database that is no build");
  TW_RETURN_IF_ERROR(build.execute_batch(store::schema::kBuildPublishMode));
  build.cache_.reset();
  if (const int rc = sqlite3_close(build.conn_.get()); rc != SQLITE_OK) {
    return fail(store::detail::engine_error(build.conn_.get(), rc));
  }
  (void)build.conn_.release();
  const std::filesystem::path final_path = build.build_->final_path;
  const std::filesystem::path file = build.build_->path;
  for (const char* suffix : store::detail::kBuildCompanions) {
    // Closing wrote everything into the file itself; a log left beside it would be lost.
    if (presence_at(store::detail::with_suffix(file, suffix)) != Presence::Absent) {
      return fail(
          DbError::text(fmt::format("{} was left beside {}", suffix, store::detail::shown(file))));
    }
  }
  if (::fsync(build.build_->lock.get()) != 0) {
    return fail(DbError::text(
        fmt::format("cannot sync {}: {}", store::detail::shown(file), os_error_text(errno))));
  }
  if (store::detail::final_name_taken(final_path)) return std::optional<Database>();
  if (!store::detail::rename_no_replace(file, final_path)) {
    // Only a name taken meanwhile means another index; any other failure is the run's error.
    if (errno == EEXIST) return std::optional<Database>();
    return fail(
        DbError::text(fmt::format("cannot move {} into place as {}: {}", store::detail::shown(file),
                                  store::detail::shown(final_path), os_error_text(errno))));
  }
  build.build_->published = true;
  store::detail::sync_folder(final_path.parent_path());
  build.build_.reset();  // releases the lock
  // The file was written whole by a run that has finished: no run is left open in it.
  TW_TRY(db, open_index(final_path, /*mark_run=*/false));
  db.folder_ = std::move(build.folder_);
  return std::optional<Database>(std::move(db));
}

}  // namespace tw
