#include "ignore_file.h"

#include "tw/core/log.h"
#include "tw/core/text.h"

#include "log_targets.h"

namespace tw::index {
namespace {

constexpr std::string_view kTarget = log_targets::index::kIndexer;

// `file` below `root`, or none when it does not lie inside it.
std::optional<std::string> relative_to(const std::filesystem::path& root,
                                       const std::filesystem::path& file) {
  std::string base = root.native();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string& path = file.native();
  if (base == "/") return path.size() > 1 ? std::optional(path.substr(1)) : std::nullopt;
  if (path.size() <= base.size() + 1 || !text::starts_with(path, base) ||
      path[base.size()] != '/') {
    return std::nullopt;
  }
  return path.substr(base.size() + 1);
}

}  // namespace

std::optional<std::string> read_ignore_text(const safe_file::Root& root,
                                            const std::filesystem::path& file) {
  // Git's own paths climb with "..": a submodule's "gitdir: ../.git/modules/x", a worktree's
  // `commondir` of "../..", a relative excludes file. Which side of the root a path is on is
  // told from its lexical form; one outside is read as named.
  const std::filesystem::path normal = file.lexically_normal();
  std::optional<std::string> rel = relative_to(root.path(), normal);
  if (!rel) rel = relative_to(root.canonical(), normal);
  Result<std::string> text = rel ? safe_file::read_setting(root, *rel)
                                 : safe_file::read_named(file, safe_file::kSmallFileCap);
  if (text) return std::move(*text);
  if (!safe_file::is_missing(text.error())) {
    log::warn(kTarget, "Skipping ignore file {}: {}", text::to_valid_utf8(file.native()),
              text.error().message);
  }
  return std::nullopt;
}

}  // namespace tw::index
