// The files a server keeps open, checked before each request: the index and memory.db must still
// be the files at their paths, and the index no shorter than its pages.
#include "tw/core/data_dir.h"
#include "tw/core/log.h"
#include "tw/mcp/reindexer.h"
#include "tw/store/db.h"

#include "log_target.h"
#include "open_session.h"
#include "server/server_state.h"

#include <sys/stat.h>

namespace tw::mcp {
namespace {

constexpr std::string_view kReplacedNote =
    "Note: the index was removed or replaced; it was rebuilt at its path.\n";

// The regular file at `path`, or none.
std::optional<struct stat> regular_file_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

std::optional<Reindexer::FileIdentity> identity_of(const std::optional<struct stat>& info) {
  if (!info) return std::nullopt;
  return Reindexer::FileIdentity{static_cast<uint64_t>(info->st_dev),
                                 static_cast<uint64_t>(info->st_ino)};
}

bool same_file(const std::optional<struct stat>& info,
               const std::optional<Reindexer::FileIdentity>& identity) {
  return info && identity && static_cast<uint64_t>(info->st_dev) == identity->device &&
         static_cast<uint64_t>(info->st_ino) == identity->inode;
}

}  // namespace

void Reindexer::note_index_file() {
  const std::optional<struct stat> index = regular_file_at(target_.db_path);
  index_file_ = identity_of(index);
  index_size_ = index ? static_cast<uintmax_t>(index->st_size) : 0;
}

void Reindexer::note_index_size() {
  note_index_file();
  memory_file_ = identity_of(regular_file_at(data_files::memory_db(target_.db_path.parent_path())));
}

bool Reindexer::check_index_file(ServerState& state) {
  if (read_only_) return false;
  bool tried = false;
  if (!rebuild_failed_note_.empty()) {
    const auto debounce = std::chrono::milliseconds(state.config.watch_debounce_ms);
    if (std::chrono::steady_clock::now() - last_failed_rebuild_ >= debounce) {
      log::info(kServerTarget, "Retrying the rebuild of the index");
      rebuild_damaged_index(state);
      tried = true;
    }
  } else if (index_file_) {
    const std::optional<struct stat> index = regular_file_at(target_.db_path);
    if (!same_file(index, index_file_)) {
      log::warn(kServerTarget, "Index database {} was removed or replaced while serving",
                target_.db_path.string());
      rebuild(state, kReplacedNote);
      tried = true;
    } else if (static_cast<uintmax_t>(index->st_size) < index_size_) {
      // Another writer's VACUUM makes the file smaller too; only a file shorter than the pages its
      // header counts was cut. The header is read through the served connection: another
      // descriptor's close would drop the connection's locks.
      const std::optional<uint64_t> recorded = state.db.recorded_size();
      if (!recorded || static_cast<uint64_t>(index->st_size) < *recorded) {
        log::warn(kServerTarget, "Index database {} was cut from {} to {} bytes",
                  target_.db_path.string(), index_size_, index->st_size);
        rebuild_damaged_index(state);
        tried = true;
      } else {
        index_size_ = static_cast<uintmax_t>(index->st_size);
      }
    } else {
      index_size_ = static_cast<uintmax_t>(index->st_size);
    }
  }
  check_memory_file(state);
  return tried;
}

void Reindexer::check_memory_file(ServerState& state) {
  if (!memory_file_) return;
  const std::filesystem::path path = data_files::memory_db(target_.db_path.parent_path());
  const std::optional<struct stat> memory = regular_file_at(path);
  if (same_file(memory, memory_file_)) return;
  log::warn(kServerTarget,
            "Memory database {} was removed or replaced while serving: opening it "
            "again at its path",
            path.string());
  // The old connection closes before a new file takes the name: closing removes the log and
  // shared-memory files by their names.
  state.session = fail(Error::database("Memory is being opened again", {}));
  state.session = open_session(path, /*read_only=*/false);
  memory_file_.reset();
  if (state.session) memory_file_ = identity_of(regular_file_at(path));
}

}  // namespace tw::mcp
