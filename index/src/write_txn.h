// The transaction of a run's write: opened with the load mode, the edge-path rewrite and the
// removal of vanished files the plan and the store allow, then one file's row and nodes at a time
// (every file's before any edge), closed with the commit. Any failure rolls everything of the run
// back.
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
};

/// Begins the transaction and the load mode, and rewrites the stored edge paths and removes the
/// vanished files' rows when needed, so that no stored row of a vanished file keeps out an edge
/// of the files written after.
Result<OpenWrite, DbError> open_write(RunState& run);

/// The first half of a file's write: its row, and its nodes in place of the stored ones; its
/// stored edges are deleted. Called for every file before the first edge is inserted, so that an
/// edge that moved between written files is not kept out by the row of the file it left.
Result<void, DbError> write_file_nodes(RunState& run, const FileToIndex& file,
                                       std::span<const CodeNode> nodes, bool bulk);

/// In place of `write_file_nodes` for a file whose parse gave no tree: its stored nodes and edges
/// go, and its row holds its hash after `kNoTreeMark`, so that the next runs leave it out
/// unparsed until its content changes.
Result<void, DbError> write_without_tree(RunState& run, const FileToIndex& file, bool bulk);

/// Logs one written file at DEBUG.
void log_file_written(const FileToIndex& file, size_t nodes, size_t edges);

/// Commits; the counts of the written files join the run's. In `counts`, `files_skipped` counts
/// the files left out for a parse without a tree and `files_unchanged` those of them that were
/// counted unchanged (parsed again for their edges only).
Result<void, DbError> close_write(RunState& run, OpenWrite& write, const IndexStats& counts);

}  // namespace tw::index::run
