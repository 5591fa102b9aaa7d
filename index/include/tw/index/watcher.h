// Collects the source files that change under a repository root (Linux inotify, one watch per
// directory) so that the caller can index again. A notifier thread owned by the watcher filters
// events and hands absolute paths to the owning thread over an unbounded channel; every public
// function must be called from that one owning thread. Dropping the watcher stops the thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::index {

class FileWatcher {
 public:
  /// Watches `root` and every directory below it (except `.git` and trees the path filter leaves
  /// out whole). Sends paths of created, modified, removed and moved files that the filter
  /// (`ignore_patterns`, `filter_secrets`, the root's ignore files) keeps and that have a
  /// language. Index errors "Watcher error: {}" (no notifier) and "Watch error: {}" (root).
  static Result<FileWatcher> new_with_filter(const std::filesystem::path& root,
                                             const std::vector<std::string>& ignore_patterns,
                                             bool filter_secrets);

  FileWatcher(FileWatcher&&) noexcept;
  FileWatcher& operator=(FileWatcher&&) noexcept;
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  ~FileWatcher();

  /// Moves what the channel holds into the pending list without blocking; whether it is non-empty.
  bool has_pending_changes();

  /// The pending paths and those that arrive until `debounce_ms` passes without a new one, but
  /// never waiting longer than 10 x `debounce_ms` in all; each path once, in first-seen order.
  /// Empties the pending list. A lost-events overflow is reported as the root path itself.
  std::vector<std::filesystem::path> drain_pending(uint64_t debounce_ms);

 private:
  struct State;
  explicit FileWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tw::index
