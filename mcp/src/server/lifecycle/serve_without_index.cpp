/*
 * Lets the server start when the on-disk index cannot be opened or written. After a failed open,
 * move_aside_wrong_kinds clears away what stands, of the wrong kind, at the data folder or index
 * file names, so the caller can try the open again, and may_serve_without_index decides whether
 * the failure still allows a start. Both start functions build a MemoryIndex (an in-memory
 * database with the repository registered) and differ after that: start_without_index leaves it
 * empty and opens the session memory read-only beside where the index would be, while
 * start_in_memory indexes the files into it and keeps the session memory in memory too. The string
 * helpers shape the reason and the notes that answers carry.
 */
#include "serve_without_index.h"

#include "tw/core/config.h"
#include "tw/core/data_dir.h"
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/index/repo_root.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"

#include "log_target.h"
#include "open_session.h"
#include "ranked_graph.h"

#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace tw::mcp {
namespace {

// Moves `path` aside when `wrong` says what stands there is of the wrong kind.
bool move_aside_if(const std::filesystem::path& path, bool (*wrong)(mode_t mode)) {
  // lstat examines a link itself rather than what it points to; a path that cannot be examined,
  // such as a missing one, counts as nothing to move.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !wrong(info.st_mode)) return false;
  // A failed move is only warned about and reported as no move, so the caller does not retry the
  // open on its account.
  if (auto moved = Database::move_aside_path(path); !moved) {
    log::warn(kServerTarget, "{}", to_string(moved.error()));
    return false;
  }
  return true;
}

// Links count as the right kind, so a linked data folder stays where it is; open_state handles
// that case by keeping everything in memory.
bool not_a_folder(mode_t mode) { return !S_ISDIR(mode) && !S_ISLNK(mode); }
bool a_folder(mode_t mode) { return S_ISDIR(mode); }

}  // namespace

bool move_aside_wrong_kinds(const std::filesystem::path& root_arg, const index::OpenError& error) {
  if (error.step == index::OpenStep::DataDir) {
    // The data folder's path is found again without creating anything; when even that lookup
    // fails, nothing is moved.
    Result<index::RepoPlace, index::OpenError> place =
        index::find_repository(root_arg, /*create=*/false);
    return place && move_aside_if(place->data_dir, &not_a_folder);
  }
  // Only a failure at the database step with a known index path has index file names to clear.
  if (error.step != index::OpenStep::Database || error.db_path.empty()) return false;
  return move_aside_folders(error.db_path);
}

bool move_aside_folders(const std::filesystem::path& db_path) {
  bool moved = false;
  // The empty suffix is the index file itself; the others are SQLite's write-ahead log,
  // shared-memory and rollback journal names.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::path file = db_path;
    file += suffix;
    // The call comes before `|| moved`, so every name is tried even after one has been moved; the
    // result is true when any was.
    moved = move_aside_if(file, &a_folder) || moved;
  }
  return moved;
}

bool may_serve_without_index(const index::OpenError& error) {
  switch (error.step) {
    case index::OpenStep::DataDir:
      return true;
    case index::OpenStep::Database:
    case index::OpenStep::Repository:
      // A busy or locked index belongs to another writer, so that failure ends the start instead
      // of serving without an index.
      return !error.db.is_busy_or_locked();
    case index::OpenStep::Root:
    case index::OpenStep::NoIndex:
    case index::OpenStep::OtherRoot:
      // These failures fall through to false: the start ends with the open's error.
      break;
  }
  return false;
}

namespace {

// An empty index kept in memory with the repository registered, and the folder where the data
// folder would be.
struct MemoryIndex {
  Database db;
  int64_t repo_id = 0;
  index::IndexTarget target;
  Config config;
  std::filesystem::path folder;
};

Result<MemoryIndex> memory_index(const std::filesystem::path& root_arg) {
  TW_TRY(root, index::resolve_repo_root(root_arg));
  Config config = Config::load(root.path);
  Result<std::filesystem::path> data_dir = locate_data_dir(root.path, config.data_dir);
  // When the data folder cannot be located, the default folder under the root is used, so the
  // index and memory paths still name where they would be.
  std::filesystem::path folder = data_dir ? *data_dir : root.path / config::default_data_dir();
  const std::string& root_text = root.path.native();
  index::IndexTarget target{root.path, data_files::index_db(folder), root.alias,
                            text::is_valid_utf8(root_text) ? root_text : std::string()};
  // SQLite keeps a database named ":memory:" only for the life of its connection.
  Result<Database, DbError> db = Database::open(":memory:");
  if (!db) return fail(to_error(db.error()));
  Result<int64_t, DbError> repo_id =
      store::repos::register_repo(*db, target.alias, target.root_path);
  if (!repo_id) return fail(to_error(repo_id.error()));
  return MemoryIndex{std::move(*db), *repo_id, std::move(target), std::move(config),
                     std::move(folder)};
}

}  // namespace

Result<OpenedState> start_without_index(const std::filesystem::path& root_arg, std::string reason) {
  TW_TRY(kept, memory_index(root_arg));
  log::warn(kServerTarget,
            "No index can be used ({}): serving file reads and memory only, the index tools say "
            "why they cannot answer",
            reason);
  Result<memory::SessionManager> session =
      open_session(data_files::memory_db(kept.folder), /*read_only=*/true);
  auto state = std::make_unique<ServerState>(ServerState{.db = std::move(kept.db),
                                                         .repo_id = kept.repo_id,
                                                         .root = kept.target.root,
                                                         .config = std::move(kept.config),
                                                         .compiled_layers = std::nullopt,
                                                         .symbols = {},
                                                         .graph = {},
                                                         .session = std::move(session)});
  const bool session_open = state->session.has_value();
  // No watcher is given, and `reason` is passed as the read-only reason.
  IndexKeeper keeper(std::nullopt, std::move(kept.target), reason);
  keeper.note_started(session_open);
  keeper.state().no_index_reason = std::move(reason);
  return OpenedState{std::move(state), std::move(keeper)};
}

Result<OpenedState> start_in_memory(const std::filesystem::path& root_arg, std::string reason) {
  TW_TRY(kept, memory_index(root_arg));
  log::warn(kServerTarget, "{}: the index and memory of this session are kept in memory only",
            reason);
  index::Indexer indexer(index::options_from_config(kept.config));
  // A failed build ends the start: unlike start_without_index, this path has no further fallback.
  TW_TRY(stats, index::index_and_publish(indexer, kept.db, kept.repo_id, kept.target));
  log::info(kServerTarget, "Indexed {} files ({} nodes, {} edges) in memory", stats.files_indexed,
            stats.nodes, stats.edges);
  Result<SymbolTable, DbError> rows = SymbolTable::read(kept.db, kept.repo_id);
  if (!rows) return fail(to_error(rows.error()));
  CodeGraph graph = ranked_graph(*rows, kept.config);
  // The session memory is opened writable, but in memory only, so nothing of it survives the
  // server.
  Result<memory::SessionManager> session = open_session(":memory:", /*read_only=*/false);
  auto state = std::make_unique<ServerState>(ServerState{.db = std::move(kept.db),
                                                         .repo_id = kept.repo_id,
                                                         .root = kept.target.root,
                                                         .config = std::move(kept.config),
                                                         .compiled_layers = std::nullopt,
                                                         .symbols = std::move(*rows),
                                                         .graph = std::move(graph),
                                                         .session = std::move(session)});
  // Read-only, and nothing at the data folder's paths looked at: a re-index, a rebuild or a
  // reopened memory would go through the link.
  IndexKeeper keeper(std::nullopt, std::move(kept.target), reason);
  keeper.state().nothing_kept_reason = std::move(reason);
  return OpenedState{std::move(state), std::move(keeper)};
}

std::string nothing_kept_note(const std::string& reason) {
  // An empty reason yields an empty note, so a state with no reason prefixes nothing.
  if (reason.empty()) return {};
  return fmt::format(
      "Note: nothing of this session is kept ({}): the index and memory live in memory until the "
      "server stops.\n",
      reason);
}

std::string no_index_reason(const index::OpenError& error, std::string message) {
  const std::string file = error.db_path.string();
  // With db_path "/repo/data/index.db" and message "disk full" the result is "/repo/data/index.db:
  // disk full"; a message already naming the file is returned unchanged so the path is not
  // repeated.
  if (file.empty() || message.find(file) != std::string::npos) return message;
  return file + ": " + message;
}

std::string no_index_message(const std::string& reason) {
  return fmt::format(
      "The index cannot be used: {}. Only smart_read, get_skeleton and remember answer until "
      "the server starts with an index.",
      reason);
}

}  // namespace tw::mcp
