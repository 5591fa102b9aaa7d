// The files a server keeps open, checked before each request: the index and memory.db must still
// be the files at their paths, and the index no shorter than its pages.
#include "tw/core/data_dir.h"
#include "tw/core/log.h"
#include "tw/store/db.h"

#include "index_keeper.h"
#include "log_target.h"
#include "open_session.h"
#include "recover_index.h"
#include "server/server_state.h"

#include <sys/stat.h>

namespace tw::mcp {

void IndexKeeper::note_index_file() {
  const std::optional<FileIdentity> index = identity_at(target_.db_path);
  const bool regular = index && S_ISREG(index->mode);
  state_.index_file = regular ? index : std::nullopt;
  state_.index_size = regular ? static_cast<uintmax_t>(index->size) : 0;
}

void IndexKeeper::note_started(bool session_open) {
  note_index_file();
  state_.memory_seen = identity_at(data_files::memory_db(target_.db_path.parent_path()));
  state_.memory_open = session_open && state_.memory_seen && S_ISREG(state_.memory_seen->mode);
}

void IndexKeeper::check_index_file(ServerState& state) {
  if (!state_.nothing_kept_reason.empty()) return;
  // While a recovery waits for its next try, an index in memory stands in: nothing to check.
  if (!state_.read_only && !state_.recovery.pending() && state_.index_file) {
    const std::optional<FileIdentity> index = identity_at(target_.db_path);
    if (!same_file(index, state_.index_file)) {
      log::warn(kServerTarget, "Index database {} was removed or replaced while serving",
                target_.db_path.string());
      recover(state, close_damaged(std::move(state.db), target_.db_path, state_.index_file));
    } else if (static_cast<uintmax_t>(index->size) < state_.index_size) {
      // Another writer's VACUUM makes the file smaller too; only a file shorter than the pages its
      // header counts was cut. The header is read through the served connection: another
      // descriptor's close would drop the connection's locks.
      const std::optional<uint64_t> recorded = state.db.recorded_size();
      if (!recorded || index->size < *recorded) {
        log::warn(kServerTarget, "Index database {} was cut from {} to {} bytes",
                  target_.db_path.string(), state_.index_size, index->size);
        rebuild_damaged_index(state);
      } else {
        state_.index_size = static_cast<uintmax_t>(index->size);
      }
    } else {
      state_.index_size = static_cast<uintmax_t>(index->size);
    }
  }
  check_memory_file(state);
}

void IndexKeeper::check_memory_file(ServerState& state) {
  const std::filesystem::path path = data_files::memory_db(target_.db_path.parent_path());
  const std::optional<FileIdentity> memory = identity_at(path);
  if (state_.memory_open ? same_file(memory, state_.memory_seen) : memory == state_.memory_seen) {
    return;
  }
  if (state_.memory_open) {
    log::warn(kServerTarget,
              "Memory database {} was removed or replaced while serving: opening it "
              "again at its path",
              path.string());
  } else {
    log::info(kServerTarget, "Memory database {} changed: opening it again", path.string());
  }
  // The old connection closes before a new file takes the name: closing removes the log and
  // shared-memory files by their names.
  state.session = fail(Error::database("Memory is being opened again", {}));
  state.session = open_session(path, state_.read_only);
  state_.memory_seen = identity_at(path);
  state_.memory_open =
      state.session.has_value() && state_.memory_seen && S_ISREG(state_.memory_seen->mode);
}

}  // namespace tw::mcp
