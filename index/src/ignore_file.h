// Reading the ignore files and git's files that steer the walk. Those inside the repository go
// through the safe file access below its root; those outside it (the root's parents, the user's
// git configuration) are read as named. Either way: regular files only, at most 1 MiB.
#pragma once

#include "tw/core/safe_file.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tw::index {

/// The text of `file` (an absolute path): below `root` when it lies inside the root's path, as
/// named otherwise. None when it is missing (silently) or cannot be read (one WARN naming it).
std::optional<std::string> read_ignore_text(const safe_file::Root& root,
                                            const std::filesystem::path& file);

}  // namespace tw::index
