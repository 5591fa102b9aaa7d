// IndexKeeper: keeps a server's index, and its memory, between requests. It re-indexes what the
// watcher saw change, retries a run that could not be written or could not take the write lock,
// opens an index served read-only for writing again, brings back an index met damaged, cut,
// removed or replaced (trying again with a growing delay after each answer while it cannot),
// opens memory.db again when it changed, and gives the notes answers carry meanwhile. Owned by
// the server, used on its thread only; it changes the server's state it is handed.
#pragma once

#include "tw/core/result.h"
#include "tw/index/index_db.h"
#include "tw/index/watcher.h"
#include "tw/store/db.h"

#include "index_state.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::mcp {

struct ServerState;

class IndexKeeper {
 public:
  /// How long an index run between requests waits for another writer: a request waits for it.
  static constexpr std::chrono::milliseconds kWriterWait = std::chrono::seconds(5);

  /// `read_only_reason` says why the index could only be opened read-only (a read-only
  /// repository, a full disk); none when it was opened for writing.
  IndexKeeper(std::optional<index::FileWatcher> watcher, index::IndexTarget target,
              std::optional<std::string> read_only_reason);

  IndexKeeper(IndexKeeper&&) noexcept = default;
  IndexKeeper& operator=(IndexKeeper&&) noexcept = default;
  IndexKeeper(const IndexKeeper&) = delete;
  IndexKeeper& operator=(const IndexKeeper&) = delete;

  bool has_watcher() const { return watcher_.has_value(); }
  /// Whether the index is served read-only, without index runs.
  bool is_read_only() const { return state_.read_only; }
  IndexState& state() { return state_; }
  const IndexState& state() const { return state_; }

  /// Re-indexes when the watcher saw changes (after the debounce quiet period), or retries a
  /// failed re-index once a debounce interval has passed since it (before the next request when
  /// another process held the write lock). Failures are logged and absorbed; the previous graph
  /// then stays. Nothing while an index found damaged waits to be brought back. True when an
  /// index run began: counts read from the index before may be stale.
  bool check_and_reindex(ServerState& state);
  /// After a statement met damage in the index (a damaged page, a value of the wrong type), or
  /// the file was cut: closes it, moves it aside and builds the index again (`recover_index`).
  /// False for an index served read-only or when that fails: the symbols and graph then stay, an
  /// empty index in memory stands in for the file, every answer says that the index could not
  /// be rebuilt, and `retry_recovery` tries again after a later answer.
  bool rebuild_damaged_index(ServerState& state);
  /// Whether a failed recovery is due to be tried again (after an answer, never before one).
  bool recovery_due() const;
  /// Tries a failed recovery again; the file found damaged is moved aside only when it still
  /// stands there unchanged. The delay before the next try doubles after each failure.
  void retry_recovery(ServerState& state);
  /// Before each request and index run: whether the index's path still names the file the server
  /// has open (device and inode) and that file is not shorter than the pages its header counts (a
  /// file cut from outside, whose pages mapped past the new end would end the process when read);
  /// whether memory.db still names the session's file. An index removed, replaced (a folder, a
  /// link, another file) or cut is brought back at its path, with its data folder made again
  /// when needed; a memory.db removed or replaced, or one that could not be opened, is opened
  /// again at its path once something else stands there, in every mode. A `stat` of each file
  /// when nothing changed, whatever the index holds.
  void check_index_file(ServerState& state);

  /// The first line of every tool answer while the index is behind the files, else empty.
  std::string_view behind_note() const;
  /// The first line of the answer after the index was rebuilt (once), or of every answer while a
  /// rebuild failed; else empty.
  std::string rebuilt_note();
  /// Answers say that the index is behind the files because an index run could not write it,
  /// and why, until a run succeeds; the run is tried again once per debounce interval.
  void note_unwritten(std::string_view reason);
  /// Records the index file's size, and which files the index and memory.db are, at start;
  /// `session_open` says whether the session's memory could be opened.
  void note_started(bool session_open);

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
  /// `recover_index` with `damaged` as the file to move aside, the served connection closed
  /// already; the state takes what it brings back, or stands in for it until the next try.
  bool recover(ServerState& state, const std::optional<FileIdentity>& damaged);
  /// Opens memory.db again at its path when the session's file is no longer there, or when the
  /// session has none and something else stands there now.
  void check_memory_file(ServerState& state);
  /// Records which file the index is, and its size, as the server leaves it (after an index run,
  /// a rebuild).
  void note_index_file();

  std::optional<index::FileWatcher> watcher_;
  /// The served repository's folder, index file, alias and registered root text.
  index::IndexTarget target_;
  IndexState state_;
};

}  // namespace tw::mcp
