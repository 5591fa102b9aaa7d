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
#include <string>
#include <string_view>
#include <vector>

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
};

/// What entering one directory added to the stacks, for `leave_dir`.
struct Entered {
  size_t ignores_added = 0;
  size_t gitignores_added = 0;
  bool git_context_added = false;
};

/// The stacks of the root's parent directories (`root` absolute without links, "" for "/").
Stacks load_parents(const std::string& root, const safe_file::Root& dir_fd);

/// Pushes what the directory at absolute `abs` adds; `has` tells whether it holds an entry.
Entered enter_dir(const std::string& abs, const std::function<bool(std::string_view)>& has,
                  Stacks& stacks, const safe_file::Root& root);

void leave_dir(const Entered& entered, Stacks& stacks);

/// `.ignore` files win over git's files; the deepest file with a matching pattern decides.
bool is_ignored(const Stacks& stacks, const std::string& abs, bool is_dir);

/// The walk's decision on one entry named `name` at root-relative `rel` (absolute `abs`): a
/// hidden name, then `reject` (the path filter, when set), then the ignore files in force. The
/// walk and the read policy both decide through it.
bool leaves_out(std::string_view name, std::string_view rel, const std::string& abs, bool is_dir,
                const Stacks& stacks, const std::function<bool(std::string_view)>& reject);

}  // namespace tw::index::ignore_stack
