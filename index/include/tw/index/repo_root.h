// The identity of a repository root: one canonical path and the alias its repository row is
// registered under, so that ".", "DIR/", an absolute path and the current directory all name the
// same repository. Pure apart from reading the file system; any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::index {

struct RepoRoot {
  /// Absolute, with symbolic links, "." and ".." resolved.
  std::filesystem::path path;
  /// The last component of `path`; "default" when it has none or it is not valid UTF-8.
  std::string alias;
};

/// Resolves `root`; an Index error "Cannot read repository root {}: {}" when it does not exist or
/// is not a directory.
Result<RepoRoot> resolve_repo_root(const std::filesystem::path& root);

/// The Index error "Cannot read repository root {root}: {cause}".
Error unreadable_root(std::string_view root, std::string_view cause);

}  // namespace tw::index
