/*
 * Reports whether anything exists at a path, without following a final link, and tells a missing
 * path apart from one that could not be checked.
 */
#include "tw/core/presence.h"

#include <cerrno>
#include <sys/stat.h>

namespace tw {

Presence presence_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return Presence::Present;
  // ENOTDIR means a parent component is not a directory, so nothing can be there; other errors,
  // such as EACCES, give Unknown.
  return errno == ENOENT || errno == ENOTDIR ? Presence::Absent : Presence::Unknown;
}

}  // namespace tw
