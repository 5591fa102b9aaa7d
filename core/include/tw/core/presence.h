// What stands at a path, as the system tells it without following a final link, for the callers
// that must tell "nothing there" from "cannot tell" (a folder on the way that may not be entered):
// each decides which way an unknown answer leans. Any thread.
#pragma once

#include <filesystem>

namespace tw {

enum class Presence {
  /// Nothing stands there (ENOENT), or a folder on the way is no folder (ENOTDIR).
  Absent,
  /// Something does, a dangling link included.
  Present,
  /// The system cannot tell: a folder on the way may not be entered (EACCES), too many links ...
  Unknown,
};

/// What `lstat` tells of `path`.
Presence presence_at(const std::filesystem::path& path);

}  // namespace tw
