// The one way back from an index found damaged, removed or replaced, at start and while serving:
// the served connection is closed, the file found damaged moved aside (that file only), and the
// index at its path opened, checked, brought in step with the files and read.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/graph/symbol_table.h"
#include "tw/index/index_db.h"
#include "tw/store/db.h"

#include "index_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tw::mcp {

struct RecoveredIndex {
  Database db;
  int64_t repo_id = 0;
  SymbolTable symbols;
  index::IndexStats stats;
  /// Whether the file found damaged was moved aside (else the index standing at the path, or a
  /// new one, is served).
  bool moved_aside = false;
};

struct RecoveryFailure {
  Error error;
  /// The file found damaged that still stands at the index's path, as it stands: a later try moves
  /// it aside. None when nothing found damaged stands there.
  std::optional<FileIdentity> damaged;
  /// Whether the file found damaged was moved aside before the failure.
  bool moved_aside = false;
};

/// Closes the served connection `db`, leaving the log and shared-memory files at their names
/// alone (they may belong to another file by now), and gives what stands at `path` when it is
/// the file `served` names (device and inode) as it stands after the close: the damaged file.
/// None when another file, or nothing, stands there.
std::optional<FileIdentity> close_damaged(Database db, const std::filesystem::path& path,
                                          const std::optional<FileIdentity>& served);

/// The index of `target` brought back: the data folder made again when it was removed (what
/// stands there instead moved aside), folders at the index's file names moved aside, the file
/// `damaged` moved aside with its companions when it still stands at the path unchanged, then the
/// index at the path opened (created when missing; the open checks it and moves aside a file it
/// finds unusable), registered, indexed with `config` and read. A move that fails ends it: what
/// stands there is never opened then. A file that differs from `damaged` is opened and checked as
/// it stands, never moved aside for another's damage.
Result<RecoveredIndex, RecoveryFailure> recover_index(const index::IndexTarget& target,
                                                      const Config& config,
                                                      const std::optional<FileIdentity>& damaged);

}  // namespace tw::mcp
