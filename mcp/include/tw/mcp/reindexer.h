// Reindexer: keeps a server's index in step with the repository's files between requests. It
// re-indexes what the watcher saw change, retries a run that could not be written or could not
// take the write lock, opens an index served read-only for writing again, rebuilds an index met
// damaged or cut, and gives the notes answers carry meanwhile. Owned by the server, used on its
// thread only; it changes the server's state it is handed.
#pragma once

#include "tw/core/result.h"
#include "tw/index/index_db.h"
#include "tw/index/watcher.h"
#include "tw/store/db.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::mcp {

struct ServerState;

class Reindexer {
 public:
  /// Which file a path named when the server last looked.
  struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
  };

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
  /// the rebuild fails; the index served until then stays until the new one is ready, a failed
  /// rebuild serves the file at the index's path again when one stands there, every answer says
  /// that the index could not be rebuilt, and the rebuild is tried again before a later request.
  bool rebuild_damaged_index(ServerState& state);
  /// Before each request and index run: whether the index's path still names the file the server
  /// has open (device and inode) and that file is not shorter than the pages its header counts (a
  /// file cut from outside, whose pages mapped past the new end would end the process when read);
  /// whether memory.db still names the session's file. An index removed, replaced (a folder, a
  /// link, another file) or cut is rebuilt at its path, with its data folder made again when
  /// needed; a memory.db removed or replaced is opened again at its path. A `stat` of each file
  /// when nothing changed, whatever the index holds. True when a rebuild was tried.
  bool check_index_file(ServerState& state);

  /// The first line of every tool answer while the index is behind the files, else empty.
  std::string_view behind_note() const;
  /// The first line of the answer after the index was rebuilt (once), or of every answer while a
  /// rebuild failed; else empty.
  std::string rebuilt_note();
  /// Answers say that the index is behind the files because an index run could not write it,
  /// and why, until a run succeeds; the run is tried again once per debounce interval.
  void note_unwritten(std::string_view reason);
  /// Records the index file's size, and which files the index and memory.db are, at start.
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
  /// `rebuild_damaged_index`, whose answer is `done_note` once it succeeds.
  bool rebuild(ServerState& state, std::string_view done_note);
  /// After a failed rebuild: serves the file at the index's path when one stands there, and
  /// makes every answer say why the index could not be rebuilt until a rebuild succeeds.
  bool rebuild_failed(ServerState& state, const std::string& reason);
  /// The data folder as the index needs it: made again when it was removed, what stands there
  /// instead (a file, a link) moved aside first.
  Result<void> ready_data_folder(const ServerState& state) const;
  /// Opens memory.db again at its path when the session's file is no longer there.
  void check_memory_file(ServerState& state);
  /// Records which file the index is, and its size, as the server leaves it (after an index run,
  /// a rebuild).
  void note_index_file();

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
  /// The note of the next answer after the index was rebuilt, until an answer has said it.
  std::string rebuilt_note_;
  /// The note of every answer while the last rebuild failed, else empty: the rebuild is then
  /// tried again before a request once a debounce interval has passed.
  std::string rebuild_failed_note_;
  std::chrono::steady_clock::time_point last_failed_rebuild_;
  /// The index file and memory.db as the server last left them (`note_index_file`); none when
  /// no file stood there.
  std::optional<FileIdentity> index_file_;
  std::optional<FileIdentity> memory_file_;
  /// The index file's size when last looked at: a smaller one is checked against its header.
  uintmax_t index_size_ = 0;
  std::chrono::steady_clock::time_point last_failed_reindex_;
};

}  // namespace tw::mcp
