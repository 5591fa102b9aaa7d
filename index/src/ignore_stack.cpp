/*
 * Decides, for each entry of a walk, which ignore files speak and what they say, and keeps the
 * stacks of those files in step with the directories entered and left. `load_parents` seeds the
 * stacks from the root's ancestors. `enter_dir` pushes what a directory adds and returns an
 * `Entered` record, which `leave_dir` must get back to pop exactly that. `judge` checks the name,
 * then the secret rules, then the ignore files through `decide`, then the path filter, whose
 * refusal a whitelist match or a reachable anchored negation can override.
 */
#include "ignore_stack.h"

#include "git_config.h"
#include "join_path.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace tw::index::ignore_stack {
namespace {

// Precondition: `abs` lies strictly below `matcher.base`, with a '/' after it; the base and that
// slash are dropped, so base "/r" and abs "/r/a/b" give "a/b".
std::string rel_to(const gitignore::Matcher& matcher, const std::string& abs) {
  return abs.substr(matcher.base.size() + 1);
}

gitignore::Match decide(const SharedMatcher& matcher, const std::string& abs, bool is_dir) {
  // A matcher without patterns answers None before any relative path is built.
  if (matcher->patterns.empty()) return gitignore::Match::None;
  return gitignore::match(*matcher, rel_to(*matcher, abs), is_dir);
}

SharedMatcher load_shared(std::string base, const std::filesystem::path& file,
                          const safe_file::Root& root) {
  return std::make_shared<const gitignore::Matcher>(gitignore::load(std::move(base), file, root));
}

// lstat does not follow links, so a `.git` that is a symlink or a plain file counts as present.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

GitContext open_git_context(const std::string& top, size_t first_gitignore,
                            const safe_file::Root& root, git_config::ConfigCache& configs) {
  // A linked worktree shares `info/exclude` and the repository configuration with its main
  // checkout: both stand in the common git directory, not in the worktree's own.
  std::optional<git_config::GitDirs> dirs;
  if (std::optional<std::filesystem::path> dir = git_config::git_dir(top)) {
    std::filesystem::path common = git_config::common_dir(*dir);
    dirs = git_config::GitDirs{std::move(*dir), std::move(common)};
  }
  GitContext context;
  context.first_gitignore = first_gitignore;
  // Both excludes slots always hold a matcher; without a git directory, `exclude` holds this empty
  // one, which matches nothing.
  const SharedMatcher none = std::make_shared<const gitignore::Matcher>(gitignore::parse(top, ""));
  context.exclude = dirs ? load_shared(top, dirs->common_dir / "info/exclude", root) : none;
  context.global = none;
  if (std::optional<std::filesystem::path> file = git_config::excludes_file(top, dirs, configs)) {
    context.global = load_shared(top, *file, root);
  }
  return context;
}

// Whether an anchored negation of a matcher in force may re-include a path below the folder at
// absolute `abs`. Unanchored ones (`!keep.ts`) open no folder: they would send the walk through
// every folder the patterns refuse.
bool may_reinclude_below(const Stacks& stacks, const std::string& abs) {
  const auto reaches = [&](const SharedMatcher& matcher) {
    // A null matcher reaches nothing, and neither does one whose base is not a strict parent of
    // `abs`.
    if (!matcher || abs.size() <= matcher->base.size() + 1 ||
        abs.compare(0, matcher->base.size(), matcher->base) != 0 ||
        abs[matcher->base.size()] != '/') {
      return false;
    }
    const std::string rel = rel_to(*matcher, abs);
    return std::any_of(matcher->patterns.begin(), matcher->patterns.end(),
                       [&](const gitignore::Pattern& pattern) {
                         return pattern.negated && gitignore::may_match_below(pattern, rel);
                       });
  };
  // These are the same matchers `decide` consults: every `.ignore`, then only the innermost
  // working tree's `.gitignore` files and its two excludes.
  if (std::any_of(stacks.ignores.begin(), stacks.ignores.end(), reaches)) return true;
  if (stacks.git_contexts.empty()) return false;
  const GitContext& git = stacks.git_contexts.back();
  for (size_t i = git.first_gitignore; i < stacks.gitignores.size(); ++i) {
    if (reaches(stacks.gitignores[i])) return true;
  }
  return reaches(git.exclude) || reaches(git.global);
}

// The path the patterns see: from the folder a negation re-included, when there is one.
std::string_view pattern_path(const Stacks& stacks, std::string_view rel) {
  if (stacks.pattern_base.empty()) return rel;
  // With base "src/gen" and rel "src/gen/x.ts" the patterns see "x.ts"; the min turns a rel no
  // longer than the base, such as "src/gen" itself, into "".
  return rel.substr(std::min(rel.size(), stacks.pattern_base.size() + 1));
}

}  // namespace

gitignore::Match decide(const Stacks& stacks, const std::string& abs, bool is_dir) {
  using gitignore::Match;
  // Deepest `.ignore` first: the first matcher with an opinion decides, so a deeper file overrides
  // a shallower one.
  for (auto it = stacks.ignores.rbegin(); it != stacks.ignores.rend(); ++it) {
    const Match m = decide(*it, abs, is_dir);
    if (m != Match::None) return m;
  }
  // Outside every working tree, git's files are not consulted.
  if (stacks.git_contexts.empty()) return Match::None;
  const GitContext& git = stacks.git_contexts.back();
  // Counting down stops at `first_gitignore`, so `.gitignore` files of an enclosing working tree
  // are not consulted.
  for (size_t i = stacks.gitignores.size(); i > git.first_gitignore; --i) {
    const Match m = decide(stacks.gitignores[i - 1], abs, is_dir);
    if (m != Match::None) return m;
  }
  // Excludes rank below every `.gitignore`, and the user's excludes file below `info/exclude`.
  const Match m = decide(git.exclude, abs, is_dir);
  return m != Match::None ? m : decide(git.global, abs, is_dir);
}

Verdict judge(std::string_view name, std::string_view rel, const std::string& abs, bool is_dir,
              const Stacks& stacks, const Rejects& rejects) {
  using gitignore::Match;
  // Hidden and empty names are out before any ignore file is asked, so no negation brings back a
  // dotfile.
  if (name.empty() || name.front() == '.') return Verdict::Out;
  if (rejects.always && rejects.always(rel)) return Verdict::Out;
  const Match match = decide(stacks, abs, is_dir);
  if (match == Match::Ignore) return Verdict::Out;
  // Inside a held folder everything counts as refused, so only a whitelist match or a further
  // reachable negation lets an entry through.
  const bool refused =
      stacks.held || (rejects.by_pattern && rejects.by_pattern(pattern_path(stacks, rel)));
  if (!refused) return Verdict::In;
  if (match == Match::Whitelist) return Verdict::Reincluded;
  // Only folders can be held; a refused file without a whitelist match is out.
  if (is_dir && may_reinclude_below(stacks, abs)) return Verdict::Held;
  return Verdict::Out;
}

Entered enter_dir(const std::string& abs, std::string_view rel, Verdict verdict,
                  const std::function<bool(std::string_view)>& has, Stacks& stacks,
                  const safe_file::Root& root) {
  Entered entered;
  // The old base and held flag are saved for `leave_dir`; Reincluded clears `held` and becomes the
  // new base, while Held keeps the base.
  if (verdict == Verdict::Held || verdict == Verdict::Reincluded) {
    entered.pattern_state.emplace(stacks.pattern_base, stacks.held);
    stacks.held = verdict == Verdict::Held;
    if (verdict == Verdict::Reincluded) stacks.pattern_base = std::string(rel);
  }
  // The context records the current `gitignores` size before this folder's `.gitignore` is pushed,
  // so a nested repository sees its own files and none of the outer ones.
  if (has(".git")) {
    if (!stacks.git_configs) stacks.git_configs = std::make_shared<git_config::ConfigCache>();
    stacks.git_contexts.push_back(
        open_git_context(abs, stacks.gitignores.size(), root, *stacks.git_configs));
    entered.git_context_added = true;
  }
  if (has(".ignore")) {
    stacks.ignores.push_back(load_shared(abs, join_path(abs, ".ignore"), root));
    entered.ignores_added = 1;
  }
  // A `.gitignore` outside any working tree is not loaded.
  if (!stacks.git_contexts.empty() && has(".gitignore")) {
    stacks.gitignores.push_back(load_shared(abs, join_path(abs, ".gitignore"), root));
    entered.gitignores_added = 1;
  }
  return entered;
}

void leave_dir(Entered entered, Stacks& stacks) {
  // Shrinking by the recorded counts pops exactly what `enter_dir` pushed, which holds only if
  // directories are left in the reverse order they were entered.
  stacks.ignores.resize(stacks.ignores.size() - entered.ignores_added);
  stacks.gitignores.resize(stacks.gitignores.size() - entered.gitignores_added);
  if (entered.git_context_added) stacks.git_contexts.pop_back();
  if (entered.pattern_state) {
    stacks.pattern_base = std::move(entered.pattern_state->first);
    stacks.held = entered.pattern_state->second;
  }
}

// `.ignore` in every parent directory, git's files from the nearest enclosing working tree down
// to the root's parent.
Stacks load_parents(const std::string& root, const safe_file::Root& dir_fd) {
  std::vector<std::string> parents;
  std::string dir = root;
  // For root "/a/b" this collects "/a", then "" for "/"; reversed, that is "", "/a". Root ""
  // collects nothing.
  while (!dir.empty()) {
    dir = dir.substr(0, dir.rfind('/'));
    parents.push_back(dir);
  }
  std::reverse(parents.begin(), parents.end());  // from "/" ("") down to the root's parent
  std::optional<size_t> git_top;
  // One step past the parents looks at the root itself; the last hit wins, so `git_top` is the
  // deepest folder with a `.git`. When that is the root, no parent gets a context or a
  // `.gitignore`.
  for (size_t i = 0; i <= parents.size(); ++i) {
    const std::string& candidate = i < parents.size() ? parents[i] : root;
    if (exists(join_path(candidate, ".git"))) git_top = i;
  }
  Stacks stacks;
  stacks.git_configs = std::make_shared<git_config::ConfigCache>();
  for (size_t i = 0; i < parents.size(); ++i) {
    const std::string& parent = parents[i];
    const std::string ignore_file = join_path(parent, ".ignore");
    if (exists(ignore_file)) {
      stacks.ignores.push_back(load_shared(parent, ignore_file, dir_fd));
    }
    if (git_top && i == *git_top) {
      // `first_gitignore` is 0 because no `.gitignore` has been pushed yet: those above `git_top`
      // are never loaded.
      stacks.git_contexts.push_back(open_git_context(parent, 0, dir_fd, *stacks.git_configs));
    }
    const std::string gitignore_file = join_path(parent, ".gitignore");
    if (git_top && i >= *git_top && exists(gitignore_file)) {
      stacks.gitignores.push_back(load_shared(parent, gitignore_file, dir_fd));
    }
  }
  return stacks;
}

}  // namespace tw::index::ignore_stack
