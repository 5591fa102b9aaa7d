// The folder of a database, held open while its connection lives: every name of the database (the
// file, its log, shared memory and journal, a build beside it, a file moved aside) is reached
// through the held folder ("/proc/self/fd/N/index.db"), so that a link put at the folder's path,
// or the folder moved, after the open never leads the connection anywhere else. Only store sources
// include this.
#pragma once

#include "tw/core/result.h"
#include "tw/core/unique_fd.h"
#include "tw/store/error.h"

#include <filesystem>
#include <string>

namespace tw::store::detail {

/// A database's name below its held folder.
struct HeldName {
  /// Open on the folder; none for a database without a file (":memory:").
  UniqueFd folder;
  /// "/proc/self/fd/N/<file name>", or the name as given for a database without a file.
  std::filesystem::path name;
};

/// Holds the folder of `path`, not through a link: a link at the folder is refused with an error
/// that names it and is left as it is. A folder that cannot be opened is the engine's open error
/// ("unable to open database file").
Result<HeldName, DbError> hold(const std::filesystem::path& path);

/// The same database, through a descriptor of its own on `held`'s folder, for a second connection
/// that may outlive the first; none when it cannot be made.
std::optional<HeldName> hold_again(int folder, const std::filesystem::path& name);

/// The path a held name stands for now, for messages ("/repo/.tarn-wick/index.db"); any other
/// name as it is.
std::string shown(const std::filesystem::path& name);

/// Makes the default file system layer of the process one that is the system's own, except that a
/// held name is taken as it is, never resolved to the folder's path, so that the kernel finds each
/// of the database's files in the held folder; once. Whether it is registered.
bool register_held_vfs_once();

}  // namespace tw::store::detail
