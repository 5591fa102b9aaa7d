// IndexState: what a server knows of its index and memory between requests: whether it may write
// the index, which files it has open, the notes its answers carry, the re-index to try again and
// the recovery of a damaged index with its back-off. One value, owned by the index keeper, used on
// the serving thread only.
#pragma once

#include "tw/mcp/tools.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::mcp {

/// What stands at a path: which file (device and inode), its kind, size and last change.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;
  uint64_t size = 0;
  int64_t changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

/// Whatever stands at `path`, a link not followed; none when nothing does.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);
/// Whether `now` is a regular file and the one `kept` named (device and inode), whatever it holds.
bool same_file(const std::optional<FileIdentity>& now, const std::optional<FileIdentity>& kept);

/// An index found damaged that could not be brought back yet, and when to try again.
struct Recovery {
  /// The first delay between two tries; each failure doubles it up to `kMaxDelay`.
  static constexpr std::chrono::milliseconds kMaxDelay = std::chrono::minutes(1);

  /// The note of every answer while the index could not be brought back, else empty.
  std::string failed_note;
  /// The file found damaged, as it stood then: only this file is moved aside by a later try. None
  /// when it was moved aside already or no file was found damaged (the index was removed).
  std::optional<FileIdentity> damaged;
  /// Whether a try moved the file found damaged aside: the index is then said to be rebuilt.
  bool moved_aside = false;
  /// Tries that failed in a row.
  int failures = 0;
  std::chrono::milliseconds delay{0};
  std::chrono::steady_clock::time_point retry_at{};

  bool pending() const { return !failed_note.empty(); }
  /// Records a failed try at `now`: the next one is due after `first_delay`, doubled for each
  /// failure before it, at most `kMaxDelay`.
  void failed(std::chrono::steady_clock::time_point now, std::chrono::milliseconds first_delay);
  /// Whether a try is due at `now`.
  bool due(std::chrono::steady_clock::time_point now) const { return pending() && now >= retry_at; }
};

struct IndexState {
  /// Set when the index could only be opened read-only: no index run happens until it opens for
  /// writing again; `read_only_reason` says why.
  bool read_only = false;
  std::string read_only_reason;
  /// Why no index can be used, when the server started without one; empty otherwise.
  std::string no_index_reason;
  /// Why nothing of the session is kept (the data folder is a link): the index and memory live
  /// in memory, and no file at the data folder's paths is looked at; empty otherwise.
  std::string nothing_kept_reason;

  /// Set after a failed re-index: it is tried again before a later request, at most once per
  /// debounce interval, even without further changes.
  bool retry_reindex = false;
  /// Set while the last re-index could not take the write lock: answers say that the index is
  /// behind the files, and the re-index is tried again before the next request.
  bool index_behind = false;
  std::chrono::steady_clock::time_point last_failed_reindex{};
  /// The note of answers while the last index run could not be written (a full disk), else empty.
  std::string unwritten_note;
  /// The note of the next answer after the index was brought back, until an answer has said it.
  std::string rebuilt_note;
  Recovery recovery;

  /// The index file as the server last left it; none when no file stood there.
  std::optional<FileIdentity> index_file;
  /// The index file's size when last looked at: a smaller one is checked against its header.
  uintmax_t index_size = 0;
  /// What stood at memory.db when the server last opened it or failed to: the session's file
  /// when `memory_open`; otherwise memory is opened again once something else stands there.
  std::optional<FileIdentity> memory_seen;
  bool memory_open = false;

  /// The counts the catalogue names, read once after start and after each index run.
  std::optional<tools::IndexCounts> counts;
};

}  // namespace tw::mcp
