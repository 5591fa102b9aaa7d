/*
 * Resolves a root to its canonical path through realpath, requires that path to be a directory,
 * and takes its last path component as the alias. The alias is "default" when that component is
 * empty or not valid UTF-8. Every failure becomes one index error carrying the system's error
 * text.
 */
#include "tw/index/repo_root.h"

#include "tw/core/text.h"

#include <errno.h>
#include <fmt/format.h>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>

namespace tw::index {

Result<RepoRoot> resolve_repo_root(const std::filesystem::path& root) {
  const auto failure = [&](int error) {
    return fail(unreadable_root(root.native(), os_error_text(error)));
  };
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.c_str(), nullptr), &::free);
  if (!resolved) return failure(errno);
  struct stat info {};
  if (::stat(resolved.get(), &info) != 0) return failure(errno);
  // A root that resolves to a file is reported with the text of ENOTDIR.
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  RepoRoot result;
  result.path = resolved.get();
  const std::string_view name = text::last_path_component(resolved.get());
  result.alias = name.empty() || !text::is_valid_utf8(name) ? "default" : std::string(name);
  return result;
}

Error unreadable_root(std::string_view root, std::string_view cause) {
  return Error::index(fmt::format("Cannot read repository root {}: {}", root, cause));
}

}  // namespace tw::index
