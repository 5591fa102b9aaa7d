#include "db/held_folder.h"

#include "tw/core/data_dir.h"
#include "tw/core/error.h"

#include "db/sqlite_util.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::store::detail {
namespace {

constexpr std::string_view kHeldPrefix = "/proc/self/fd/";

bool is_held(std::string_view name) { return name.starts_with(kHeldPrefix); }

std::filesystem::path held_name(int folder, const std::filesystem::path& file) {
  return std::filesystem::path(fmt::format("{}{}", kHeldPrefix, folder)) / file;
}

sqlite3_vfs* system_vfs() { return sqlite3_vfs_find("unix"); }

// A held name is already absolute and must stay as it is; the system's layer would resolve the
// magic link to the folder's path and open every later file by that path.
int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  if (!is_held(name)) {
    sqlite3_vfs* system = system_vfs();
    return system->xFullPathname(system, name, size, out);
  }
  (void)vfs;
  const size_t length = std::strlen(name);
  if (size < 0 || length + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

sqlite3_vfs* register_held_vfs() {
  sqlite3_vfs* system = system_vfs();
  if (system == nullptr) return nullptr;
  // A copy of the system's layer (its methods read their own data from it), renamed.
  static sqlite3_vfs held = *system;
  held.zName = "tarn-wick-held";
  held.xFullPathname = &full_pathname;
  held.pNext = nullptr;
  // The default, so that a layer put over the default later (one that counts reads, say) wraps
  // this one and still sees every open.
  if (sqlite3_vfs_register(&held, /*makeDflt=*/1) != SQLITE_OK) return nullptr;
  return &held;
}

}  // namespace

Result<HeldName, DbError> hold(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text == ":memory:" || text.starts_with("file:")) {
    return HeldName{UniqueFd(), path};
  }
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    struct stat info {};
    if (::lstat(parent.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return fail(DbError::text(linked_data_dir_error(parent).message));
    }
    return fail(DbError::sqlite(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN)));
  }
  std::filesystem::path name = held_name(folder.get(), path.filename());
  return HeldName{std::move(folder), std::move(name)};
}

std::optional<HeldName> hold_again(int folder, const std::filesystem::path& name) {
  if (folder < 0) return HeldName{UniqueFd(), name};
  UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return std::nullopt;
  std::filesystem::path again = held_name(copy.get(), name.filename());
  return HeldName{std::move(copy), std::move(again)};
}

std::string shown(const std::filesystem::path& name) {
  const std::string& text = name.native();
  if (!is_held(text)) return text;
  const size_t end = text.find('/', kHeldPrefix.size());
  const std::string link = text.substr(0, end);
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return text;
  std::string real(target.data(), static_cast<size_t>(length));
  return end == std::string::npos ? real : real + text.substr(end);
}

bool register_held_vfs_once() {
  static const bool registered = register_held_vfs() != nullptr;
  return registered;
}

}  // namespace tw::store::detail
