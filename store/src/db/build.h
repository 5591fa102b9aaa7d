// The file of a first index build (see `Database::open_build`): its name beside the final one,
// and the descriptor that holds it locked while the build lives. Dropped unpublished, it removes
// the file and its companions, then releases the lock.
#pragma once

#include "tw/core/unique_fd.h"

#include <filesystem>

namespace tw::store::detail {

struct Build {
  std::filesystem::path final_path;
  std::filesystem::path path;
  /// Open on the build's file with an exclusive `flock`: a build whose lock can be taken is
  /// abandoned. Closed only after the connection (closing a descriptor of a file drops the
  /// process's record locks on it, SQLite's included).
  UniqueFd lock;
  /// Set once the file has its final name.
  bool published = false;

  Build() = default;
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
  ~Build();
};

/// Renames `from` to `to` unless something stands at `to`; false with errno set when it could not
/// be done (EEXIST when `to` was taken). File systems without the kernel's no-replace flag get a
/// link and an unlink, which fail the same way on an existing name (folders cannot be moved so).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// The names a build's file may carry beside it: its journal, write-ahead log and shared memory.
inline constexpr const char* kBuildCompanions[] = {"-journal", "-wal", "-shm"};

}  // namespace tw::store::detail
