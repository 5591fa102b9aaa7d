// Reindexer: keeps a server's index in step with the repository's files between requests. It
// re-indexes what the watcher saw change, retries a run that could not be written or could not
// take the write lock, opens an index served read-only for writing again, rebuilds an index met
// damaged or cut, and gives the notes answers carry meanwhile. Owned by the server, used on its
// thread only; it changes the server's state it is handed.
#pragma once

#include "tw/index/index_db.h"
#include "tw/index/watcher.h"
#include "tw/mcp/server_state.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::mcp {

class Reindexer {
 public:
  /// How long an index run between requests waits for another writer: a request waits for it.
  static constexpr std::chrono::milliseconds kWriterWait = std::chrono::seconds(5);

  /// `read_only_reason` says why the index could only be opened read-only (a read-only
  /// repository, a full disk); none when it was opened for writing.
  Reindexer(std::optional<index::FileWatcher> watcher, index::IndexTarget target,
            std::optional<std::string> read_only_reason);

  Reindexer(Reindexer&&) noexcept = default;
  Reindexer& operator=(Reindexer&&) noexcept = default;
  Reindexer(const Reindexer&) = delete;
  Reindexer& operator=(const Reindexer&) = delete;

  bool has_watcher() const { return watcher_.has_value(); }
  /// Whether the index is served read-only, without index runs.
  bool is_read_only() const { return read_only_; }

  /// Re-indexes when the watcher saw changes (after the debounce quiet period), or retries a
  /// failed re-index once a debounce interval has passed since it (before the next request when
  /// another process held the write lock). Failures are logged and absorbed; the previous graph
  /// then stays. True when an index run began: counts read from the index before may be stale.
  bool check_and_reindex(ServerState& state);
  /// After a statement met damage in the index (a damaged page, a value of the wrong type): moves
  /// the file aside, builds the index again from the files and reads the symbols and graph from
  /// it, as a start on a damaged index does. False (logged) for an index served read-only or when
  /// the rebuild fails.
  bool rebuild_damaged_index(ServerState& state);
  /// Rebuilds the index when its file shrank since the server last wrote or read it whole: SQLite
  /// never makes it smaller, so it was cut from outside, and a read of its pages mapped past the
  /// new end would end the process. One `stat` per request; true when it was rebuilt.
  bool rebuild_cut_index(ServerState& state);

  /// The first line of every tool answer while the index is behind the files, else empty.
  std::string_view behind_note() const;
  /// The first line of the answer after the index was rebuilt (once), else empty.
  std::string_view rebuilt_note();
  /// Answers say that the index is behind the files because an index run could not write it,
  /// and why, until a run succeeds; the run is tried again once per debounce interval.
  void note_unwritten(std::string_view reason);
  /// Records the index file's size as the server leaves it (after start, an index run, a rebuild).
  void note_index_size();

 private:
  enum class Reindexed { Done, Busy, Unwritten, Failed };
  /// One whole-root index run and graph reload: Busy when another process kept the write lock
  /// past the writer wait, Unwritten when the file system refused its writes (a full disk; the
  /// run is rolled back), Failed when anything else failed (logged).
  Reindexed reindex(ServerState& state);
  /// For an index served read-only: opens it for writing again when the data folder and the file
  /// look writable, registering the repository; false (logged at debug level) while it cannot.
  bool reopen_writable(ServerState& state);
  /// The index database `opened`, with the served repository registered in it: its row id.
  Result<std::pair<Database, int64_t>, DbError> registered(Result<Database, DbError> opened) const;
  /// Builds the ranked graph again from the kept symbols, the old one dropped first.
  static void reload_graph(ServerState& state);

  std::optional<index::FileWatcher> watcher_;
  /// The served repository's folder, index file, alias and registered root text.
  index::IndexTarget target_;
  /// Set when the index could only be opened read-only: no index run happens until it opens for
  /// writing again.
  bool read_only_ = false;
  /// Why the index could not be opened for writing, while it is served read-only.
  std::string read_only_reason_;
  /// Set after a failed re-index: it is tried again before a later request, at most once per
  /// debounce interval, even without further changes.
  bool retry_reindex_ = false;
  /// Set while the last re-index could not take the write lock: answers say that the index is
  /// behind the files, and the re-index is tried again before the next request.
  bool index_behind_ = false;
  /// The note of answers while the last index run could not be written (a full disk), else empty.
  std::string unwritten_note_;
  /// Set when the index was rebuilt after damage, until an answer has said so.
  bool rebuilt_ = false;
  /// The index file's size as the server last left it (`note_index_size`).
  uintmax_t index_size_ = 0;
  std::chrono::steady_clock::time_point last_failed_reindex_;
};

}  // namespace tw::mcp
