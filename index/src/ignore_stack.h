// The ignore files in force at one place of a walk down a repository: `.ignore` files always,
// git's files (`.gitignore`, `.git/info/exclude`, the user's excludes file) inside a git working
// tree, the root's parent directories included. Shared by the walk and the read policy so that
// both decide alike. Plain values sharing their read-only matchers, so a copy is cheap; any
// thread, one stack per walk.
#pragma once

#include "tw/core/safe_file.h"

#include "gitignore.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::index::git_config {
struct ConfigCache;
}  // namespace tw::index::git_config

namespace tw::index::ignore_stack {

/// One git working tree met on the way: its excludes and where its `.gitignore` files start.
using SharedMatcher = std::shared_ptr<const gitignore::Matcher>;

struct GitContext {
  SharedMatcher exclude;
  SharedMatcher global;
  size_t first_gitignore = 0;
};

struct Stacks {
  std::vector<SharedMatcher> ignores;
  std::vector<SharedMatcher> gitignores;
  std::vector<GitContext> git_contexts;
  /// Root-relative folder the path filter's patterns see paths from: "" (the root), or the
  /// deepest folder that a negation re-included against them.
  std::string pattern_base;
  /// Inside a folder the patterns refuse, entered only for what a negation re-includes.
  bool held = false;
  /// Git's configuration files as this walk read them, shared by its copies (`load_parents`
  /// makes one).
  std::shared_ptr<git_config::ConfigCache> git_configs;
};

/// The walk's decision on one entry.
enum class Verdict {
  /// Left out; a folder is not entered.
  Out,
  In,
  /// A folder the patterns refuse, entered because a negation in force may re-include a path
  /// below it; only what one re-includes is kept there.
  Held,
  /// Kept by a negation of the ignore files against the patterns; below a folder, the patterns
  /// see paths from it.
  Reincluded,
};

/// The path filter as the walk asks it, by root-relative path.
struct Rejects {
  /// What nothing brings back (the secret rules). Unset: nothing.
  std::function<bool(std::string_view)> always;
  /// What the ignore patterns name: an ignore file's negation brings it back. Unset: nothing.
  std::function<bool(std::string_view)> by_pattern;
};

/// What entering one directory added to the stacks, for `leave_dir`.
struct Entered {
  size_t ignores_added = 0;
  size_t gitignores_added = 0;
  bool git_context_added = false;
  /// The pattern state before entering, when the directory changed it.
  std::optional<std::pair<std::string, bool>> pattern_state;
};

/// The stacks of the root's parent directories (`root` absolute without links, "" for "/").
Stacks load_parents(const std::string& root, const safe_file::Root& dir_fd);

/// Pushes what the directory at absolute `abs` (root-relative `rel`), taken with `verdict`,
/// adds; `has` tells whether it holds an entry.
Entered enter_dir(const std::string& abs, std::string_view rel, Verdict verdict,
                  const std::function<bool(std::string_view)>& has, Stacks& stacks,
                  const safe_file::Root& root);

void leave_dir(Entered entered, Stacks& stacks);

/// `.ignore` files win over git's files; the deepest file with a matching pattern decides.
gitignore::Match decide(const Stacks& stacks, const std::string& abs, bool is_dir);

/// The walk's decision on one entry named `name` at root-relative `rel` (absolute `abs`): a
/// hidden name, then `rejects.always`, then the ignore files in force, then the patterns, which
/// a negation of the ignore files overrides as in git: a path it re-includes is kept. A folder
/// the patterns refuse is entered only where an anchored negation (one naming a path with "/")
/// can reach below it. The walk and the read policy both decide through it.
Verdict judge(std::string_view name, std::string_view rel, const std::string& abs, bool is_dir,
              const Stacks& stacks, const Rejects& rejects);

}  // namespace tw::index::ignore_stack
