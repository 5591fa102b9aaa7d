// The few facts of a git repository that the walk needs: where its git directory and the common
// one of a linked worktree are, and which global excludes file applies. Reads files only (each
// a bounded read of a regular file, whatever a `.git` or `commondir` file names); never runs git.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tw::index::git_config {

/// The git directory of the working tree at `top` (which holds a `.git` entry): `.git` itself,
/// or the directory named by a "gitdir: " line when `.git` is a file. None when unusable.
std::optional<std::filesystem::path> git_dir(const std::filesystem::path& top);

/// The folder that holds a git directory's `info/exclude` and `config`: for a linked worktree's
/// git directory the one its `commondir` file names (relative to the git directory), as git
/// finds it; otherwise the git directory itself.
std::filesystem::path common_dir(const std::filesystem::path& git_dir);

/// The git directories of one working tree.
struct GitDirs {
  /// Its own (`git_dir`).
  std::filesystem::path git_dir;
  /// The common one (`common_dir` of `git_dir`).
  std::filesystem::path common_dir;
};

struct FileFacts;

/// What one walk has read of git's configuration files, shared by every working tree it meets:
/// each file is read once, and what a file and its includes set, at each include depth, is
/// worked out once. Any thread.
struct ConfigCache {
  std::mutex mutex;
  /// By path as named: the lines that matter of each file tried; null when it could not be read.
  std::unordered_map<std::string, std::shared_ptr<const FileFacts>> files;
  /// By path and include depth: the last excludes file value the file and its includes set.
  std::unordered_map<std::string, std::optional<std::string>> values;
  /// The files read so far (each attempt, a missing file included).
  size_t files_read = 0;
};

/// The user's excludes file for the working tree at `top`: the last core.excludesFile of git's
/// configuration files, read in git's order (system, global, then `config` in the common git
/// directory and, when that sets extensions.worktreeConfig, `config.worktree` in the working
/// tree's own; `GIT_CONFIG_NOSYSTEM`, `GIT_CONFIG_SYSTEM` and `GIT_CONFIG_GLOBAL` as git takes
/// them) with their `[include]` paths followed in place, "~/" expanded and a relative path taken
/// from `top`; else $XDG_CONFIG_HOME/git/ignore, else $HOME/.config/git/ignore. None when no
/// candidate can be named or the key is set to the empty text. `[includeIf]` sections are not
/// followed. An include more than 10 levels down is not followed (git stops there with an
/// error). Files are read through `cache`.
std::optional<std::filesystem::path> excludes_file(const std::filesystem::path& top,
                                                   const std::optional<GitDirs>& dirs,
                                                   ConfigCache& cache);

/// The value of core.excludesFile in one configuration text, when set there.
std::optional<std::string> find_excludes_file(std::string_view config_text);

}  // namespace tw::index::git_config
