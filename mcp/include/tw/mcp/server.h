// McpServer: the state of one server run over one repository (index database, code graph with
// PageRank, configuration, session memory, file watcher, caches) with its start-up, the re-index
// between requests, symbol resolution, request handling and the serve loop. Built once by
// `create`, then owned by the serve loop on the main thread; no lock guards it.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/index/watcher.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/ranking_cache.h"
#include "tw/mcp/resolve.h"
#include "tw/mcp/tools.h"
#include "tw/mcp/transport.h"
#include "tw/memory/session.h"
#include "tw/store/db.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tw::mcp {

// The protocol errors the server gives besides the reading faults of `RequestFault` ("Parse
// error", "Invalid Request"). A tool that fails is none of them: its result says so ("isError").
/// The answer to a method the server does not know ("Method not found: " and the method).
inline constexpr int64_t kMethodNotFound = -32601;
/// The answer to a request whose handling threw outside any tool.
inline constexpr int64_t kInternalError = -32603;

/// A handler's outcome: Markdown text, or the error of a failing tool, whose message is the
/// answer's text as it is.
using ToolOutcome = Result<std::string>;
/// A tool handler given by a test in place of the tool table's: takes the call's arguments.
using ToolHandler = std::function<ToolOutcome(const Json& arguments)>;

/// A skeleton with the status of the file it was made from and the hash of that text: an entry
/// whose file has changed since is made again, also without a watcher.
struct CachedSkeleton {
  /// None when the skeleton was made from a text read elsewhere.
  std::optional<safe_file::FileStatus> file;
  /// BLAKE3 of the source text the skeleton was made from.
  std::string source_hash;
  std::string text;
};
/// Skeletons by (root-relative file path, detail).
using SkeletonCache = std::map<std::pair<std::string, SkeletonDetail>, CachedSkeleton>;
/// Reports by tool name.
using IndexReports = std::map<std::string, std::string, std::less<>>;

class ToolContext;
struct ServerTestAccess;

class McpServer {
 public:
  /// Loads the configuration, creates the data folder, opens index.db and registers the
  /// repository, starts the watcher (before the index run, so that edits made while a large
  /// repository is indexed are not lost), runs the start-up index run when `auto_index` is on,
  /// builds the graph with PageRank and opens the session. The first error ends the start, but
  /// a memory.db that cannot be used only leaves the server without memory (one warning).
  static Result<McpServer> create(const std::filesystem::path& root);

  McpServer(McpServer&&) noexcept = default;
  McpServer& operator=(McpServer&&) noexcept = default;
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  /// Serves `channel` until the connection ends: success at the end of input or after a framing
  /// or parse fault, the Io error of a failed read or write otherwise. A notification is handled
  /// (a notified tool call runs) but never answered.
  Result<void> run(Channel& channel);

  /// Re-indexes when the watcher saw changes (after the debounce quiet period), or retries a
  /// failed re-index once a debounce interval has passed since it (before the next request when
  /// another process held the write lock). Failures are logged and absorbed; the previous graph
  /// then stays.
  void check_and_reindex();

  /// The graph FQN a name written by an agent stands for, by `resolve_name`, with the other
  /// symbols of the same rank. A name that stands for none gives
  /// "Symbol '{}' not found. Try a more specific name." (NodeNotFound).
  Result<Resolution> resolve_symbol_choice(std::string_view name) const;
  /// The FQN alone of `resolve_symbol_choice`.
  Result<std::string> resolve_symbol(std::string_view name) const;

  /// The response to one request; never fails.
  JsonRpcResponse handle_request(std::string_view method, const std::optional<Json>& params,
                                 std::optional<Json> id);

  /// The tool result of a "tools/call": {"content":[{"text":...,"type":"text"}]} and "isError"
  /// true for a failing tool; a success records one statistics row. A required argument of an
  /// advertised tool that is missing or of another type than its schema says fails the call
  /// before the handler runs; an exception thrown while the call is handled fails it too.
  Json handle_tool_call(const std::optional<Json>& params);

  Database& db() { return db_; }
  const CodeGraph& graph() const { return graph_; }
  /// The repository's symbols, kept in step with the index by each re-index.
  const SymbolTable& symbols() const { return symbols_; }
  const Config& config() const { return config_; }
  /// The configuration's layer globs, compiled on first use: the configuration never changes.
  const CompiledLayers& compiled_layers();
  const std::filesystem::path& root() const { return root_; }
  /// The session memory, or a Database error "Memory is unavailable: " and what stood in its way
  /// (naming the file) when memory.db could not be used at start.
  Result<memory::SessionManager*> session_memory();
  int64_t repo_id() const { return repo_id_; }
  TransportMode transport_mode() const { return transport_mode_; }
  bool has_watcher() const { return watcher_.has_value(); }
  /// Whether the index is served read-only, without index runs.
  bool is_read_only() const { return read_only_; }

  /// FQNs and file paths the context tools delivered; a re-index keeps them.
  const std::set<std::string>& delivered() const { return delivered_; }
  void set_delivered(std::set<std::string> delivered) { delivered_ = std::move(delivered); }
  /// The context tools' search rankings, emptied by each index run.
  RankingCache& rankings() { return rankings_; }

 private:
  // The tool handlers' view of the server's state.
  friend class ToolContext;
  // The tests' seam: a handler of their own in place of a tool's (mcp/tests).
  friend struct ServerTestAccess;
  struct ServerTestAccess;

  McpServer(Database db, SymbolTable symbols, CodeGraph graph, Config config,
            std::filesystem::path root, Result<memory::SessionManager> session,
            std::optional<index::FileWatcher> watcher, int64_t repo_id,
            TransportMode transport_mode);

  /// `handle_request` without the containment of exceptions.
  JsonRpcResponse answer(std::string_view method, const std::optional<Json>& params,
                         std::optional<Json> id);
  /// `handle_tool_call` without the containment of exceptions.
  Json run_tool_call(args::ToolCall& call);
  /// The handler's outcome, or the failure of an unknown tool or of faulty arguments.
  ToolOutcome dispatch_tool(const args::ToolCall& call);

  enum class Reindexed { Done, Busy, Unwritten, Failed };
  /// One whole-root index run and graph reload: Busy when another process kept the write lock
  /// past the writer wait, Unwritten when the file system refused its writes (a full disk; the
  /// run is rolled back), Failed when anything else failed (logged).
  Reindexed reindex();
  /// The first line of every tool answer while the index is behind the files, else empty.
  std::string_view behind_note() const;
  /// Answers say that the index is behind the files because an index run could not write it,
  /// and why, until a run succeeds; the run is tried again once per debounce interval.
  void note_unwritten(std::string_view reason);
  /// For an index served read-only: opens it for writing again when the data folder and the file
  /// look writable, registering the repository; false (logged at debug level) while it cannot.
  bool reopen_writable();
  /// The counts the catalogue names, read once after start and after each re-index.
  const tools::IndexCounts& index_counts();
  /// After a statement met damage in the index (a damaged page, a value of the wrong type): moves
  /// the file aside, builds the index again from the files and reads the symbols and graph from
  /// it, as a start on a damaged index does. False (logged) for an index served read-only or when
  /// the rebuild fails.
  bool rebuild_damaged_index();
  /// The first line of the answer after the index was rebuilt (once), else empty.
  std::string_view rebuilt_note();
  /// Rebuilds the index when its file shrank since the server last wrote or read it whole: SQLite
  /// never makes it smaller, so it was cut from outside, and a read of its pages mapped past the
  /// new end would end the process. One `stat` per request.
  void rebuild_cut_index();
  /// Records the index file's size as the server leaves it (after start, an index run, a rebuild).
  void note_index_size();
  /// Builds the ranked graph again from the kept symbols, the old one dropped first.
  void reload_graph();

  /// How long a re-index waits for another writer: a request waits for it.
  static constexpr std::chrono::milliseconds kReindexWriterWait = std::chrono::seconds(5);

  Database db_;
  /// The symbols and the relation rows the graph is built from, kept in step with the index by
  /// each re-index.
  SymbolTable symbols_;
  CodeGraph graph_;
  Config config_;
  std::optional<CompiledLayers> compiled_layers_;
  std::filesystem::path root_;
  /// Without it the server serves every tool but the memory tools, and records no statistics.
  Result<memory::SessionManager> session_;
  std::optional<index::FileWatcher> watcher_;
  int64_t repo_id_ = 0;
  TransportMode transport_mode_ = TransportMode::LineDelimited;
  /// Set when the index could only be opened read-only (a read-only repository, a full disk):
  /// no index run happens until it opens for writing again.
  bool read_only_ = false;
  /// Why the index could not be opened for writing, while it is served read-only.
  std::string read_only_reason_;
  std::filesystem::path db_path_;
  /// The registered alias and root text of the repository.
  std::string alias_;
  std::string root_text_;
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
  /// Only index runs change the counts: they are read again after each one.
  std::optional<tools::IndexCounts> index_counts_;
  /// Emptied after each re-index.
  SkeletonCache skeleton_cache_;
  std::set<std::string> delivered_;
  RankingCache rankings_;
  /// Reports drawn from the index and the graph alone (by tool name), kept until the next index
  /// run: on a large repository each reads every symbol.
  IndexReports index_reports_;
  /// Handlers a test gave in place of the tool table's, by tool name: they get the same argument
  /// checks, bounds, statistics and containment of exceptions.
  std::map<std::string, ToolHandler, std::less<>> tool_handlers_;
};

/// The tool result object of a handler's outcome.
Json tool_result(const ToolOutcome& outcome);

}  // namespace tw::mcp
