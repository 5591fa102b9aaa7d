// McpServer: one server run over one repository: its start-up, request handling and the serve
// loop. It owns the state the tool handlers see (`ServerState`) and the reindexer that keeps that
// state in step with the files between requests. Built once by `create`, then owned by the serve
// loop on the main thread; no lock guards it.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/ranking_cache.h"
#include "tw/mcp/reindexer.h"
#include "tw/mcp/server_state.h"
#include "tw/mcp/tools.h"
#include "tw/mcp/transport.h"
#include "tw/memory/session.h"
#include "tw/store/db.h"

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

struct ServerTestAccess;

class McpServer {
 public:
  /// Loads the configuration, creates the data folder, opens index.db and registers the
  /// repository, starts the watcher (before the index run, so that edits made while a large
  /// repository is indexed are not lost), runs the start-up index run when `auto_index` is on,
  /// builds the graph with PageRank and opens the session. The first error ends the start, but
  /// a memory.db that cannot be used only leaves the server without memory (one warning), and
  /// where no index can be made, written or used the server starts without one: file reads and
  /// memory answer, and the tools that need the index say why they cannot.
  static Result<McpServer> create(const std::filesystem::path& root);

  McpServer(McpServer&&) noexcept = default;
  McpServer& operator=(McpServer&&) noexcept = default;
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  /// Serves `channel` until the connection ends: success at the end of input or after a framing
  /// or parse fault, the Io error of a failed read or write otherwise. A notification is handled
  /// (a notified tool call runs) but never answered.
  Result<void> run(Channel& channel);

  /// `Reindexer::check_and_reindex` on the server's state.
  void check_and_reindex();

  /// The graph FQN a name written by an agent stands for (`resolve_symbol`).
  Result<std::string> resolve_symbol(std::string_view name) const;

  /// The response to one request; never fails.
  JsonRpcResponse handle_request(std::string_view method, const std::optional<Json>& params,
                                 std::optional<Json> id);

  /// The tool result of a "tools/call": {"content":[{"text":...,"type":"text"}]} and "isError"
  /// true for a failing tool; a success records one statistics row. A required argument of an
  /// advertised tool that is missing or of another type than its schema says fails the call
  /// before the handler runs; an exception thrown while the call is handled fails it too.
  Json handle_tool_call(const std::optional<Json>& params);

  Database& db() { return state_.db; }
  const CodeGraph& graph() const { return state_.graph; }
  /// The repository's symbols, kept in step with the index by each re-index.
  const SymbolTable& symbols() const { return state_.symbols; }
  const Config& config() const { return state_.config; }
  const std::filesystem::path& root() const { return state_.root; }
  /// The session memory, or a Database error "Memory is unavailable: " and what stood in its way
  /// (naming the file) when memory.db could not be used at start.
  Result<memory::SessionManager*> session_memory();
  int64_t repo_id() const { return state_.repo_id; }
  TransportMode transport_mode() const { return transport_mode_; }
  bool has_watcher() const { return reindexer_.has_watcher(); }
  /// Whether the index is served read-only, without index runs.
  bool is_read_only() const { return reindexer_.is_read_only(); }

  /// FQNs and file paths the context tools delivered; a re-index keeps them.
  const std::set<std::string>& delivered() const { return state_.delivered; }
  void set_delivered(std::set<std::string> delivered) { state_.delivered = std::move(delivered); }
  /// The context tools' search rankings, emptied by each index run.
  RankingCache& rankings() { return state_.rankings; }
  /// What the tool handlers see of the server (`ToolContext`).
  ServerState& tool_state() { return state_; }

 private:
  // The tests' seam: a handler of their own in place of a tool's (mcp/tests).
  friend struct ServerTestAccess;

  McpServer(ServerState state, Reindexer reindexer, TransportMode transport_mode);
  /// A server without an index (`serve_without_index.h`): `reason` says why none can be used.
  static Result<McpServer> create_without_index(const std::filesystem::path& root_arg,
                                                std::string reason);

  /// `handle_request` without the containment of exceptions.
  JsonRpcResponse answer(std::string_view method, const std::optional<Json>& params,
                         std::optional<Json> id);
  /// `handle_tool_call` without the containment of exceptions.
  Json run_tool_call(args::ToolCall& call);
  /// The handler's outcome, or the failure of an unknown tool or of faulty arguments.
  ToolOutcome dispatch_tool(const args::ToolCall& call);
  /// The counts the catalogue names, read once after start and after each index run.
  const tools::IndexCounts& index_counts();

  ServerState state_;
  Reindexer reindexer_;
  TransportMode transport_mode_ = TransportMode::LineDelimited;
  /// Only index runs change the counts: they are read again after each one.
  std::optional<tools::IndexCounts> index_counts_;
  /// Why no index can be used, when the server started without one; empty otherwise.
  std::string no_index_reason_;
  /// Handlers a test gave in place of the tool table's, by tool name: they get the same argument
  /// checks, bounds, statistics and containment of exceptions.
  std::map<std::string, ToolHandler, std::less<>> tool_handlers_;
};

/// The tool result object of a handler's outcome.
Json tool_result(const ToolOutcome& outcome);

}  // namespace tw::mcp
