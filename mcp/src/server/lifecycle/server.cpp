#include "tw/mcp/server.h"

#include "tw/core/contain.h"
#include "tw/core/data_dir.h"
#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/index/open_message.h"
#include "tw/index/repository.h"
#include "tw/store/repos.h"

#include "log_target.h"
#include "open_session.h"
#include "ranked_graph.h"
#include "recover_index.h"
#include "serve_without_index.h"
#include "server/server_state.h"
#include "server/tool_table.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace tw::mcp {
namespace {

// The storage error as the shared error, so that start-up has one error type.
template <class T>
Result<T> from_db(Result<T, DbError> result) {
  if (!result) return fail(to_error(result.error()));
  return std::move(result).value();
}

std::optional<index::FileWatcher> start_watcher(const std::filesystem::path& root,
                                                const Config& config) {
  if (!config.watch) return std::nullopt;
  auto watcher =
      index::FileWatcher::new_with_filter(root, config.ignore_patterns, config.filter_secrets);
  if (!watcher) {
    log::warn(kServerTarget, "Failed to start file watcher: {}", to_string(watcher.error()));
    return std::nullopt;
  }
  log::info(kServerTarget, "Watch mode enabled (debounce: {}ms)", config.watch_debounce_ms);
  return std::move(*watcher);
}

Result<index::IndexStats> start_up_index(Database& db, int64_t& repo_id,
                                         const index::IndexTarget& target, const Config& config) {
  log::info(kServerTarget, "Auto-indexing repository...");
  index::Indexer indexer(index::options_from_config(config));
  TW_TRY(stats, index::index_and_publish(indexer, db, repo_id, target));
  log::info(kServerTarget, "Indexed {} files ({} nodes, {} edges) in {}ms", stats.files_indexed,
            stats.nodes, stats.edges, stats.duration_ms);
  return stats;
}

// The start-up index run and the read of the symbols side by side: on a warm index the run
// changes nothing and the read is what the run found; otherwise the table is brought in step
// with what the run wrote, as after any re-index. Without the run (or a second connection), the
// read alone. A run that the file system would not let write (a full disk) is rolled back and the
// index served as it stands: `unwritten` then says why.
Result<SymbolTable> index_and_read(Database& db, int64_t& repo_id, const index::IndexTarget& target,
                                   const Config& config, std::optional<Error>& unwritten) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<SymbolReaders> readers =
      config.auto_index ? SymbolTable::open_readers(db) : std::nullopt;
  std::optional<Result<SymbolTable, DbError>> early;
  const int64_t read_repo = repo_id;
  Result<index::IndexStats> stats = index::IndexStats{};
  {
    std::jthread reading;
    if (readers) {
      // No exception may leave the thread: one that ends the read leaves the table to be read
      // again after the run, like a failed read.
      reading = std::jthread([&] {
        early.emplace(contain([&] { return SymbolTable::read(*readers, read_repo); },
                              [](std::string_view what) -> Result<SymbolTable, DbError> {
                                log::warn(kServerTarget, "Start: reading the symbols failed: {}",
                                          what);
                                return fail(DbError::text(std::string(what)));
                              }));
      });
    }
    if (config.auto_index) stats = start_up_index(db, repo_id, target, config);
  }
  readers.reset();
  // A first build has no index to fall back on.
  if (!stats && stats.error().db.fault == DbFault::Io && !db.is_build()) {
    log::warn(kServerTarget,
              "Auto-index could not be written ({}): serving the index as it stands, re-index "
              "pending",
              stats.error().message);
    unwritten = std::move(stats).error();
    stats = index::IndexStats{};
  }
  if (!stats) return fail(std::move(stats).error());
  log::debug(kServerTarget, "Start: index run (and read beside it) in {}ms", elapsed_ms(started));
  if (early && *early && repo_id == read_repo) {
    SymbolTable table = std::move(**early);
    early.reset();
    if (auto refreshed = table.refresh(db, stats->files_resolved_again); !refreshed) {
      return fail(to_error(refreshed.error()));
    }
    return table;
  }
  early.reset();
  return from_db(SymbolTable::read(db, repo_id));
}

// Damage the start met reading an index it may write (a damaged page, a value of the wrong type),
// which the open's own checks do not reach: the index is brought back as while serving
// (`recover_index`). When that fails, a file found damaged that still stands is marked, so that
// the next run that opens it checks it whole. Any other failure is `rows` as it is.
Result<SymbolTable> rebuild_if_damaged(Result<SymbolTable> rows, Database& db, int64_t& repo_id,
                                       const index::IndexTarget& target, const Config& config,
                                       const std::optional<FileIdentity>& opened_file,
                                       std::optional<Error>& unwritten) {
  if (rows || rows.error().db.fault != DbFault::Corrupt || db.is_read_only()) return rows;
  log::warn(kServerTarget, "Index database {} is damaged ({}): moving it aside and rebuilding it",
            target.db_path.string(), rows.error().message);
  const std::optional<FileIdentity> damaged =
      close_damaged(std::move(db), target.db_path, opened_file);
  Result<RecoveredIndex, RecoveryFailure> recovered = recover_index(target, config, damaged);
  if (!recovered) {
    if (recovered.error().damaged) (void)Database::mark_damage_found(target.db_path);
    return fail(recovered.error().error);
  }
  db = std::move(recovered->db);
  repo_id = recovered->repo_id;
  unwritten.reset();
  return std::move(recovered->symbols);
}

// For an index served read-only, which no start-up run refreshes: whether the files differ from
// it, compared as that run would compare them (the stored content hashes against the files'),
// without writing. A comparison that fails counts as none, logged.
bool behind_files(Database& db, int64_t repo_id, const index::IndexTarget& target,
                  const Config& config) {
  const auto started = std::chrono::steady_clock::now();
  const index::Indexer indexer(index::options_from_config(config));
  Result<bool> differ = indexer.files_differ(db, repo_id, target.root);
  log::debug(kServerTarget, "Start: files compared with the read-only index in {}ms",
             elapsed_ms(started));
  if (!differ) {
    log::warn(kServerTarget, "Start: comparing the files with the index failed: {}",
              to_string(differ.error()));
    return false;
  }
  return *differ;
}

// The error of a failed open, as start-up reports it.
Error open_error(const index::OpenError& error) {
  switch (error.step) {
    case index::OpenStep::Root:
    case index::OpenStep::DataDir:
      return error.error;
    case index::OpenStep::OtherRoot:
      return Error::database(index::other_root_message(error), {});
    case index::OpenStep::NoIndex:
    case index::OpenStep::Database:
    case index::OpenStep::Repository:
      break;
  }
  return to_error(error.db);
}

// Whether the open failed because another connection holds the index file exclusively.
bool held_by_another(const Result<index::OpenRepository, index::OpenError>& opened) {
  if (opened) return false;
  const index::OpenStep step = opened.error().step;
  return (step == index::OpenStep::Database || step == index::OpenStep::Repository) &&
         opened.error().db.is_busy_or_locked();
}

// Another writer holding the index file exclusively (a VACUUM, a checkpoint, a program in
// exclusive locking mode) fails the open's first read once the busy timeout has passed: the start
// waits for it as the start-up run waits for a writer's lock, and then opens the index, rather
// than ending with "database is locked".
void wait_out_exclusive_writer(const std::filesystem::path& root_arg,
                               Result<index::OpenRepository, index::OpenError>& opened) {
  if (!held_by_another(opened)) return;
  log::info(kServerTarget, "Waiting for another writer of {} to finish (up to {}s)",
            opened.error().db_path.string(),
            std::chrono::duration_cast<std::chrono::seconds>(Database::kWriterWait).count());
  const auto deadline = std::chrono::steady_clock::now() + Database::kWriterWait;
  while (held_by_another(opened) && std::chrono::steady_clock::now() < deadline) {
    // Each open waits the busy timeout itself; the pause keeps a lock refused at once from
    // being asked for in a tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened = index::open_repository(root_arg, index::OpenMode::Serve);
  }
}

// The repository with its index opened for writing; when that cannot be, the index as it stands,
// read-only, with a warning that no index run will keep it up to date.
Result<index::OpenRepository, index::OpenError> open_served(const std::filesystem::path& root_arg) {
  Result<index::OpenRepository, index::OpenError> opened =
      index::open_repository(root_arg, index::OpenMode::Serve);
  // What stands where the data folder or the index's files go, of the wrong kind, is moved aside
  // as a damaged index is, and the open tried again.
  if (!opened && move_aside_wrong_kinds(root_arg, opened.error())) {
    opened = index::open_repository(root_arg, index::OpenMode::Serve);
  }
  wait_out_exclusive_writer(root_arg, opened);
  const std::optional<DbError>& write_error =
      opened ? opened->write_error : opened.error().write_error;
  if (write_error) {
    const std::filesystem::path& db_path =
        opened ? opened->place.target.db_path : opened.error().db_path;
    log::warn(kServerTarget,
              "Index database {} cannot be written ({}): serving it read-only, "
              "re-indexing is off",
              db_path.string(), to_string(*write_error));
  }
  return opened;
}

}  // namespace

Result<OpenedState> open_state(const std::filesystem::path& root_arg) {
  // The canonical root, registered as the index command registers it, so that an index made by
  // `tarn-wick-mcp index` is the one served.
  Result<index::OpenRepository, index::OpenError> served = open_served(root_arg);
  if (!served) {
    // A link at the data folder: nothing is kept anywhere, neither there nor in its place.
    if (served.error().step == index::OpenStep::DataDir &&
        is_linked_data_dir(served.error().error)) {
      return start_in_memory(root_arg, served.error().error.message);
    }
    if (!may_serve_without_index(served.error())) return fail(open_error(served.error()));
    return start_without_index(root_arg,
                               no_index_reason(served.error(), open_error(served.error()).message));
  }
  index::OpenRepository& opened = *served;
  const bool read_only = opened.read_only();
  index::RepoPlace& place = opened.place;
  const index::IndexTarget& target = place.target;
  Config& config = place.config;
  Database db = std::move(opened.db);
  int64_t repo_id = opened.repo_id;

  // Started before the index run: edits made while it runs are picked up by the first re-index.
  auto step = std::chrono::steady_clock::now();
  std::optional<index::FileWatcher> watcher = start_watcher(target.root, config);
  log::debug(kServerTarget, "Start: watcher in {}ms", elapsed_ms(step));
  step = std::chrono::steady_clock::now();
  Config run_config = config;
  run_config.auto_index = config.auto_index && !read_only;
  std::optional<Error> unwritten;
  const std::optional<FileIdentity> opened_file = identity_at(target.db_path);
  Result<SymbolTable> read =
      rebuild_if_damaged(index_and_read(db, repo_id, target, run_config, unwritten), db, repo_id,
                         target, run_config, opened_file, unwritten);
  // A first build the file system would not let write (a full disk) leaves no index at all.
  if (!read && db.is_build() && read.error().db.fault == DbFault::Io) {
    return start_without_index(root_arg, read.error().message);
  }
  TW_TRY(rows, std::move(read));
  // Without a start-up run the file stays as the open found it (and checked it) until a re-index,
  // which marks its own end: the readers meanwhile need not check it whole.
  if (!run_config.auto_index && !read_only) {
    if (auto marked = db.mark_run_finished(); !marked) {
      log::debug(kServerTarget, "Index run mark not cleared: {}", to_string(marked.error()));
    }
  }
  // The note an unwritten start-up run leaves says the same, with its own reason.
  const bool behind =
      read_only && config.auto_index && !unwritten && behind_files(db, repo_id, target, config);
  log::debug(kServerTarget, "Start: {} symbols, {} relations in {}ms", rows.node_count(),
             rows.edge_count(), elapsed_ms(step));
  CodeGraph graph = ranked_graph(rows, config);
  // The start-up run waits out another writer; a re-index between requests keeps the request
  // waiting, so it waits only a while and is tried again before the next request.
  db.set_writer_wait(IndexKeeper::kWriterWait);

  Result<memory::SessionManager> session =
      open_session(data_files::memory_db(place.data_dir), read_only || unwritten.has_value());
  auto state = std::make_unique<ServerState>(ServerState{.db = std::move(db),
                                                         .repo_id = repo_id,
                                                         .root = target.root,
                                                         .config = std::move(config),
                                                         .compiled_layers = std::nullopt,
                                                         .symbols = std::move(rows),
                                                         .graph = std::move(graph),
                                                         .session = std::move(session)});
  std::optional<std::string> read_only_reason;
  if (opened.write_error) read_only_reason = to_string(*opened.write_error);
  const bool session_open = state->session.has_value();
  IndexKeeper keeper(std::move(watcher), target, std::move(read_only_reason));
  if (unwritten) keeper.note_unwritten(unwritten->message);
  if (behind) keeper.note_unwritten(to_string(*opened.write_error));
  keeper.note_started(session_open);
  return OpenedState{std::move(state), std::move(keeper)};
}

McpServer::McpServer(OpenedState opened, std::span<const ToolRow> tools)
    : state_(std::move(opened.state)),
      keeper_(std::make_unique<IndexKeeper>(std::move(opened.keeper))),
      transport_mode_(transport_mode_for(state_->config.transport)),
      tools_(tools) {}

McpServer::McpServer(McpServer&&) noexcept = default;
McpServer& McpServer::operator=(McpServer&&) noexcept = default;
McpServer::~McpServer() = default;

bool McpServer::has_watcher() const { return keeper_->has_watcher(); }
bool McpServer::is_read_only() const { return keeper_->is_read_only(); }

Result<McpServer> McpServer::create(const std::filesystem::path& root) {
  TW_TRY(opened, open_state(root));
  return McpServer(std::move(opened), tool_rows());
}

}  // namespace tw::mcp
