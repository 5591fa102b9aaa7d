// The transaction of a run's write: opened with the load mode and the edge-path rewrite the plan
// and the store allow, one file's row and nodes at a time, closed with the removal of vanished
// files and the commit. Any failure rolls everything of the run back.
#pragma once

#include "tw/core/result.h"
#include "tw/store/db.h"

#include "run_state.h"

#include <span>

namespace tw::index::run {

struct OpenWrite {
  Transaction transaction;
  /// Whether the run loads into empty tables: no stored row to delete first.
  bool bulk = false;
  /// Whether the stored edge paths need neither the rewrite nor the removal of vanished files.
  bool current = true;
};

/// Begins the transaction and the load mode, and rewrites the stored edge paths when needed.
Result<OpenWrite, DbError> open_write(RunState& run);

/// The first half of a file's write: its row, and its nodes in place of the stored ones.
Result<void, DbError> write_file_nodes(RunState& run, const FileToIndex& file,
                                       std::span<const CodeNode> nodes, bool bulk);

/// Logs one written file at DEBUG.
void log_file_written(const FileToIndex& file, size_t nodes, size_t edges);

/// Removes the vanished files and commits; the counts of the written files join the run's.
Result<void, DbError> close_write(RunState& run, OpenWrite& write, const IndexStats& counts);

}  // namespace tw::index::run
