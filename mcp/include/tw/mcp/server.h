// McpServer: one server run over one repository: its start-up, request handling and the serve
// loop. It owns the state the tool handlers see (`ServerState`, private to the server; handlers
// reach it through a `ToolContext`) and the reindexer that keeps that state in step with the files
// between requests. Built once by `create`, then owned by the serve loop on the main thread; no
// lock guards it.
#pragma once

#include "tw/core/result.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/reindexer.h"
#include "tw/mcp/tool_context.h"
#include "tw/mcp/tools.h"
#include "tw/mcp/transport.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::mcp {

// The protocol errors the server gives besides the reading faults of `RequestFault` ("Parse
// error", "Invalid Request"). A tool that fails is none of them: its result says so ("isError").
/// The answer to a method the server does not know ("Method not found: " and the method).
inline constexpr int64_t kMethodNotFound = -32601;
/// The answer to a request whose handling threw outside any tool.
inline constexpr int64_t kInternalError = -32603;

struct OpenedState;
struct ServerState;
struct ToolRow;

class McpServer {
 public:
  /// Opens the repository's state (`open_state`: the configuration, the index with its start-up
  /// run, the watcher, the ranked graph and the session) and serves it with the tool table; the
  /// first error of the open ends the start. Where no index can be made, written or used the
  /// server starts without one: file reads and memory answer, and the tools that need the index
  /// say why they cannot.
  static Result<McpServer> create(const std::filesystem::path& root);
  /// Serves a state opened by `open_state` (as `create` does; a test opens one of its own to keep
  /// a `ToolContext` over it) with the tools of `tools`, which must outlive the server: the tool
  /// table's rows, or a test's copy of them with handlers of its own, which get the same argument
  /// checks, bounds, statistics and containment of exceptions.
  McpServer(OpenedState opened, std::span<const ToolRow> tools);

  McpServer(McpServer&&) noexcept;
  McpServer& operator=(McpServer&&) noexcept;
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  /// Serves `channel` until the connection ends: success at the end of input or after a framing
  /// or parse fault, the Io error of a failed read or write otherwise. A notification is handled
  /// (a notified tool call runs) but never answered.
  Result<void> run(Channel& channel);

  /// `Reindexer::check_and_reindex` on the server's state.
  void check_and_reindex();

  /// The response to one request; never fails.
  JsonRpcResponse handle_request(std::string_view method, const std::optional<Json>& params,
                                 std::optional<Json> id);

  /// The tool result of a "tools/call": {"content":[{"text":...,"type":"text"}]} and "isError"
  /// true for a failing tool; a success records one statistics row. A required argument of an
  /// advertised tool that is missing or of another type than its schema says fails the call
  /// before the handler runs; an exception thrown while the call is handled fails it too.
  Json handle_tool_call(const std::optional<Json>& params);

  TransportMode transport_mode() const { return transport_mode_; }
  bool has_watcher() const { return reindexer_.has_watcher(); }
  /// Whether the index is served read-only, without index runs.
  bool is_read_only() const { return reindexer_.is_read_only(); }

 private:
  /// `handle_request` without the containment of exceptions.
  JsonRpcResponse answer(std::string_view method, const std::optional<Json>& params,
                         std::optional<Json> id);
  /// `handle_tool_call` without the containment of exceptions.
  Json run_tool_call(args::ToolCall& call);
  /// The handler's outcome, or the failure of an unknown tool or of faulty arguments.
  ToolOutcome dispatch_tool(const args::ToolCall& call);
  /// The counts the catalogue names, read once after start and after each index run.
  const tools::IndexCounts& index_counts();

  std::unique_ptr<ServerState> state_;
  Reindexer reindexer_;
  TransportMode transport_mode_ = TransportMode::LineDelimited;
  /// Only index runs change the counts: they are read again after each one.
  std::optional<tools::IndexCounts> index_counts_;
  /// Why no index can be used, when the server started without one; empty otherwise.
  std::string no_index_reason_;
  /// The note that opens every tool answer when nothing of the session is kept; empty otherwise.
  std::string nothing_kept_note_;
  /// The tools served: the tool table's rows, or a test's copy of them.
  std::span<const ToolRow> tools_;
};

/// The tool result object of a handler's outcome.
Json tool_result(const ToolOutcome& outcome);

}  // namespace tw::mcp
