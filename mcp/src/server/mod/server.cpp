#include "tw/mcp/server.h"

#include "tw/core/contain.h"
#include "tw/core/data_dir.h"
#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/index/repo_root.h"

#include "log_target.h"
#include "ranked_graph.h"

#include <fmt/format.h>
#include <optional>
#include <thread>
#include <unistd.h>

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
// read alone.
Result<SymbolTable> index_and_read(Database& db, int64_t& repo_id, const index::IndexTarget& target,
                                   const Config& config) {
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

struct ServedIndex {
  Database db;
  bool read_only = false;
};

// Whether an index that the writing open failed on may still be read: one stands there, and the
// failure was about writing (a read-only folder or file, a full disk), not the file's content or
// another writer's lock.
bool may_serve_read_only(const std::filesystem::path& db_path, const DbError& error) {
  if (error.is_unusable_file() || error.is_busy_or_locked()) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(db_path, ignored) &&
         std::filesystem::file_size(db_path, ignored) > 0;
}

// The index opened for writing; when that cannot be, the index as it stands, read-only, with a
// warning that no index run will keep it up to date.
Result<ServedIndex> open_served_index(const std::filesystem::path& db_path, const Config& config) {
  // Without a start-up run there is nothing to build: the index is opened where it stands.
  Result<Database, DbError> writable =
      config.auto_index ? index::open_index_db(db_path) : Database::open(db_path);
  if (writable) return ServedIndex{std::move(*writable), false};
  if (!may_serve_read_only(db_path, writable.error())) return fail(to_error(writable.error()));
  Result<Database, DbError> readable = Database::open_existing(db_path);
  if (!readable) return fail(to_error(writable.error()));
  log::warn(kServerTarget,
            "Index database {} cannot be written ({}): serving it read-only, "
            "re-indexing is off",
            db_path.string(), to_string(writable.error()));
  return ServedIndex{std::move(*readable), true};
}

// The repository a read-only index answers for; an index built for other roots is an error.
Result<int64_t> served_repo(Database& db, const index::IndexTarget& target) {
  TW_TRY(found, from_db(db.find_repo(target.root_path)));
  if (found) return *found;
  return fail(Error::database(
      fmt::format("Index database {} was built for another repository location and cannot be "
                  "written; run 'tarn-wick-mcp index' to index this one",
                  target.db_path.string()),
      {}));
}

Result<memory::SessionManager, DbError> start_session(const std::filesystem::path& path) {
  TW_TRY(db, Database::open_memory_db(path));
  return memory::SessionManager::create(std::move(db));
}

// The session memory; beside an index served read-only, where the data folder may not be written
// either, one kept in memory for this run when the file cannot serve.
Result<memory::SessionManager> open_session(const std::filesystem::path& path, bool read_only) {
  Result<memory::SessionManager, DbError> session = start_session(path);
  if (session || !read_only) return from_db(std::move(session));
  log::warn(kServerTarget,
            "Memory database {} cannot be written ({}): keeping this session's memory in memory",
            path.string(), to_string(session.error()));
  return from_db(start_session(":memory:"));
}

}  // namespace

McpServer::McpServer(Database db, SymbolTable symbols, CodeGraph graph, Config config,
                     std::filesystem::path root, memory::SessionManager session,
                     std::optional<index::FileWatcher> watcher, int64_t repo_id,
                     TransportMode transport_mode)
    : db_(std::move(db)),
      symbols_(std::move(symbols)),
      graph_(std::move(graph)),
      config_(std::move(config)),
      root_(std::move(root)),
      session_(std::move(session)),
      watcher_(std::move(watcher)),
      repo_id_(repo_id),
      transport_mode_(transport_mode) {}

const CompiledLayers& McpServer::compiled_layers() {
  if (!compiled_layers_) compiled_layers_ = config_.rules.compile_layers();
  return *compiled_layers_;
}

Result<McpServer> McpServer::create(const std::filesystem::path& root_arg) {
  // The canonical root, registered as the index command registers it, so that an index made by
  // `tarn-wick-mcp index` is the one served.
  TW_TRY(root, index::resolve_repo_root(root_arg));
  Config config = Config::load(root.path);
  TW_TRY(data_dir, prepare_data_dir(root.path, config.data_dir));
  const std::string& root_text = root.path.native();
  const index::IndexTarget target{root.path, data_dir / "index.db", root.alias,
                                  text::is_valid_utf8(root_text) ? root_text : std::string()};
  TW_TRY(served, open_served_index(target.db_path, config));
  Database db = std::move(served.db);
  TW_TRY(repo_id, served.read_only ? served_repo(db, target)
                                   : from_db(db.register_repo(target.alias, target.root_path)));

  // Started before the index run: edits made while it runs are picked up by the first re-index.
  auto step = std::chrono::steady_clock::now();
  std::optional<index::FileWatcher> watcher = start_watcher(root.path, config);
  log::debug(kServerTarget, "Start: watcher in {}ms", elapsed_ms(step));
  step = std::chrono::steady_clock::now();
  Config run_config = config;
  run_config.auto_index = config.auto_index && !served.read_only;
  TW_TRY(rows, index_and_read(db, repo_id, target, run_config));
  log::debug(kServerTarget, "Start: {} symbols, {} relations in {}ms", rows.node_count(),
             rows.edge_count(), elapsed_ms(step));
  CodeGraph graph = ranked_graph(rows, config);

  TW_TRY(session, open_session(data_dir / "memory.db", served.read_only));
  const TransportMode mode = transport_mode_for(config.transport);
  McpServer server(std::move(db), std::move(rows), std::move(graph), std::move(config),
                   std::move(root.path), std::move(session), std::move(watcher), repo_id, mode);
  server.read_only_ = served.read_only;
  server.db_path_ = target.db_path;
  server.alias_ = target.alias;
  server.root_text_ = target.root_path;
  return server;
}

bool McpServer::reopen_writable() {
  const std::filesystem::path folder = db_path_.parent_path();
  if (::access(folder.c_str(), W_OK) != 0 || ::access(db_path_.c_str(), W_OK) != 0) return false;
  Result<Database, DbError> writable = Database::open(db_path_);
  if (!writable) {
    log::debug(kServerTarget, "Index database still read-only: {}", to_string(writable.error()));
    return false;
  }
  Result<int64_t, DbError> repo_id = writable->register_repo(alias_, root_text_);
  if (!repo_id) {
    log::debug(kServerTarget, "Index database still read-only: {}", to_string(repo_id.error()));
    return false;
  }
  db_ = std::move(*writable);
  repo_id_ = *repo_id;
  read_only_ = false;
  log::info(kServerTarget, "Index database {} is writable again, re-indexing is on",
            db_path_.string());
  return true;
}

}  // namespace tw::mcp
