#include "tw/core/data_dir.h"

#include "tw/core/config.h"
#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/try.h"

#include "log_targets.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>

namespace tw {
namespace {

constexpr std::string_view kTarget = log_targets::core::kConfig;

// `data_dir` relative to the canonical root; none when an absolute one lies elsewhere.
std::optional<std::string> relative_to_root(const std::string& canonical,
                                            std::string_view data_dir) {
  const std::filesystem::path path{std::string(data_dir)};
  if (!path.is_absolute()) return std::string(data_dir);
  std::string lexical = path.lexically_normal().native();
  while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
  if (canonical.empty()) return std::nullopt;
  if (lexical == canonical) return std::string(".");
  if (lexical.rfind(canonical == "/" ? canonical : canonical + "/", 0) != 0) return std::nullopt;
  return lexical.substr(canonical == "/" ? 1 : canonical.size() + 1);
}

Error folder_error(const std::filesystem::path& folder, const Error& error) {
  return Error{ErrorKind::Io,
               fmt::format("Cannot create data folder {}: {}", text::to_valid_utf8(folder.native()),
                           error.message),
               error.os_error};
}

// A NUL byte would cut the folder name short in every system call: such a `data_dir` names no
// folder at all.
bool has_nul(std::string_view data_dir) { return data_dir.find('\0') != std::string_view::npos; }

// Whether the last component of `rel` is a link (the components before it resolved as the
// kernel does).
bool is_link(const safe_file::Root& dir, std::string_view rel) {
  std::string name(rel);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty() || has_nul(name)) return false;
  struct stat info {};
  return ::fstatat(dir.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

// The error of a link at the default folder: the databases would be kept wherever it leads, in
// another project or among the sources. Unlike a configured folder, it has nothing to fall back on.
Error linked_error(const std::filesystem::path& base, const std::string& fallback) {
  return linked_data_dir_error(base / fallback);
}

// Creates the data folder; one that did not exist yet gets a ".gitignore" of "*", so that the
// index never shows up as something to commit. The root itself always exists and is left alone.
Result<std::string> create_data_dir(const safe_file::Root& dir, const std::string& rel) {
  const bool existed = safe_file::exists_no_follow(dir, rel);
  Result<std::string> made = safe_file::create_directories(dir, rel);
  if (!made || existed || made->empty()) return made;
  const std::string ignore = *made + "/.gitignore";
  if (auto written = safe_file::write(dir, ignore, "*\n"); !written) {
    log::warn(kTarget, "Cannot write {}: {}", text::to_valid_utf8(ignore), written.error().message);
  }
  return made;
}

}  // namespace

Result<std::filesystem::path> prepare_data_dir(const std::filesystem::path& root,
                                               std::string_view data_dir) {
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  if (!dir) return fail(folder_error(root / std::string(data_dir), dir.error()));
  const std::filesystem::path base(dir->canonical().empty() ? root.native() : dir->canonical());
  const std::string fallback = config::default_data_dir();
  const auto create = [&](const std::string& rel) -> Result<std::string> {
    if (rel == fallback && is_link(*dir, fallback)) return fail(linked_error(base, fallback));
    return create_data_dir(*dir, rel);
  };
  if (has_nul(data_dir)) {
    log::warn(kTarget, "data_dir holds a NUL byte, using {}", fallback);
    data_dir = fallback;
  }
  std::optional<std::string> rel = relative_to_root(dir->canonical(), data_dir);
  if (rel && data_dir != fallback && is_link(*dir, *rel)) {
    log::warn(kTarget, "data_dir {} is a link, using {}", text::to_valid_utf8(data_dir), fallback);
    data_dir = fallback;
    rel = fallback;
  }
  Result<std::string> made =
      rel ? create(*rel)
          : Result<std::string>(fail(Error{ErrorKind::Io, std::string(safe_file::kOutsideRoot)}));
  if (!made && made.error().message == safe_file::kOutsideRoot && data_dir != fallback) {
    log::warn(kTarget, "data_dir {} leads outside the repository, using {}",
              text::to_valid_utf8(data_dir), fallback);
    rel = fallback;
    made = create(fallback);
  } else if (made && made->empty() && data_dir != fallback) {
    // The databases would lie in the working tree among the sources, with no ignore file.
    log::warn(kTarget, "data_dir {} is the repository root, using {}",
              text::to_valid_utf8(data_dir), fallback);
    rel = fallback;
    made = create(fallback);
  }
  if (!made && is_linked_data_dir(made.error())) return fail(std::move(made).error());
  if (!made) return fail(folder_error(base / *rel, made.error()));
  return made->empty() ? base : base / *made;
}

Result<std::filesystem::path> locate_data_dir(const std::filesystem::path& root,
                                              std::string_view data_dir) {
  TW_TRY(dir, safe_file::Root::open(root));
  const std::filesystem::path base(dir.canonical().empty() ? root.native() : dir.canonical());
  const std::string fallback = config::default_data_dir();
  const auto find = [&](const std::string& rel) -> Result<std::string> {
    if (rel == fallback && is_link(dir, fallback)) return fail(linked_error(base, fallback));
    return safe_file::resolve(dir, rel);
  };
  if (has_nul(data_dir)) data_dir = fallback;
  std::optional<std::string> rel = relative_to_root(dir.canonical(), data_dir);
  if (rel && data_dir != fallback && is_link(dir, *rel)) rel = fallback;
  Result<std::string> found =
      rel ? find(*rel)
          : Result<std::string>(fail(Error{ErrorKind::Io, std::string(safe_file::kOutsideRoot)}));
  if ((!found && found.error().message == safe_file::kOutsideRoot) || (found && found->empty())) {
    found = find(fallback);
  }
  if (!found) return fail(found.error());
  return found->empty() ? base : base / *found;
}

Error linked_data_dir_error(const std::filesystem::path& folder) {
  return Error{
      ErrorKind::Io,
      fmt::format("Data folder {} {}", text::to_valid_utf8(folder.native()), kLinkedDataDir),
      ELOOP};
}

bool is_linked_data_dir(const Error& error) {
  return error.os_error == ELOOP && error.message.find(kLinkedDataDir) != std::string::npos;
}

namespace data_files {

std::filesystem::path index_db(const std::filesystem::path& data_dir) {
  return data_dir / "index.db";
}

std::filesystem::path memory_db(const std::filesystem::path& data_dir) {
  return data_dir / "memory.db";
}

}  // namespace data_files

}  // namespace tw
