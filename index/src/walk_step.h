// The walk step of an index run: the candidate files under the root, in walk order, after the
// path filter, the language check, the size limit, the refusal of hard-linked files and the
// count limit, with the safe access through which the read step opens them.
#pragma once

#include "tw/core/result.h"
#include "tw/core/safe_file.h"
#include "tw/index/indexer.h"

#include "skip_log.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw::index::run {

/// Where a run reads its sources: below the root, no link on the way, at most `max_bytes`.
struct SourceAccess {
  safe_file::Root root;
  uint64_t max_bytes = 0;
};

/// The files the walk kept, in walk order.
struct Found {
  std::filesystem::path root;
  std::vector<std::string> rel_paths;
  /// What to open for each file: its path, or its link's target, without links.
  std::vector<std::string> read_paths;
  /// The folders whose ".h" files are C++ by the names of the files the walk kept beside them.
  std::unordered_set<std::string> cpp_header_folders;
  /// Owned apart, so that files may point at it while `Found` moves.
  std::unique_ptr<SourceAccess> access;
};

/// The file's absolute path, for messages.
std::string full_path(const Found& found, size_t i);

/// Walks `root`; files left out by a limit go to `skips`, hard-linked files are left out with one
/// WARN each. Fails with the walk's error,
/// or with Index "Cannot read repository root {}: {}" when the root cannot be opened.
Result<Found> walk_step(const std::filesystem::path& root, const IndexOptions& options,
                        SkipLog& skips);

}  // namespace tw::index::run
