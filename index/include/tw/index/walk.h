// The repository walk: every regular file below a root, in a stable order (each directory's
// entries sorted by name, depth first), honouring `.ignore` files everywhere and `.gitignore`,
// `.git/info/exclude` and the user's excludes file inside git working trees, in the root's
// parent directories too, whose negations re-include what the caller's patterns leave out.
// Hidden names are skipped and a rejected directory is never entered.
// Runs on the caller's thread; warnings are logged with the index run's target.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::index {

struct WalkEntry {
  /// The canonical root joined with `rel_path`, as text: a list of paths would hold every
  /// component apart, several times the size.
  std::string path;
  /// Root-relative, "/"-separated, valid UTF-8.
  std::string rel_path;
  /// The root-relative path to read, without links: `rel_path` itself, or for a symbolic link
  /// its final target. Read it with links refused, so that a link put there after the walk fails.
  std::string read_path;
};

struct WalkOptions {
  /// Called with the root-relative path of every directory and file met; true leaves it out
  /// (a directory with everything below it). Unset: nothing is rejected.
  std::function<bool(std::string_view rel_path)> reject;
  /// As `reject`, but a path that a negation of the ignore files re-includes is kept, and a
  /// directory is entered where an anchored negation ("!logs/keep/") can reach below it. Called
  /// with the path below the deepest directory so re-included, or the root. Unset: nothing.
  std::function<bool(std::string_view rel_path)> reject_by_pattern;
  /// Called with the root-relative path of a symbolic link's target (the link itself passed
  /// `reject`); true leaves the link out. Unset: nothing is rejected.
  std::function<bool(std::string_view target_path)> reject_link_target;
};

struct WalkResult {
  /// The root with symbolic links and "." / ".." resolved.
  std::filesystem::path root;
  std::vector<WalkEntry> files;
  /// The files left out because their name is not valid UTF-8: the root joined with the name,
  /// each invalid sequence as U+FFFD, in walk order. The caller names those it would have read.
  std::vector<std::string> not_utf8;
};

/// Walks `root`. A symbolic link is kept only when it points to a regular file inside the root;
/// linked directories are not entered. Folders whose name is not valid UTF-8 are skipped with one
/// WARN each, such files are listed in `not_utf8`, unreadable subdirectories are skipped with WARN
/// "Walk error: {}". Fails with an Index error only
/// when the root itself cannot be resolved or read.
Result<WalkResult> walk_repo(const std::filesystem::path& root, const WalkOptions& options = {});

}  // namespace tw::index
