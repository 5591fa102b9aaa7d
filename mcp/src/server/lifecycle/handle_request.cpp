#include "tw/core/contain.h"
#include "tw/core/log.h"
#include "tw/core/tokens.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/bounds.h"
#include "tw/mcp/server.h"
#include "tw/mcp/tools.h"
#include "tw/mcp/version.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"

#include "index_keeper.h"
#include "log_target.h"
#include "serve_without_index.h"
#include "server/agent_path.h"
#include "server/server_state.h"
#include "server/tool_table.h"

#include <chrono>
#include <fmt/format.h>

namespace tw::mcp {
namespace {

Json initialize_result() {
  return Json{
      {"capabilities", {{"tools", {{"listChanged", false}}}}},
      {"protocolVersion", "2024-11-05"},
      {"serverInfo", {{"name", "tarn-wick"}, {"version", TW_VERSION}}},
  };
}

// A count read that fails counts as 0.
uint64_t count_or_zero(const Result<int64_t, DbError>& count) {
  return count && *count > 0 ? static_cast<uint64_t>(*count) : 0;
}

int64_t saturating_int64(double value) {
  if (!(value < 9223372036854775808.0)) return INT64_MAX;
  return static_cast<int64_t>(value);
}

}  // namespace

const tools::IndexCounts& McpServer::index_counts() {
  std::optional<tools::IndexCounts>& counts = keeper_->state().counts;
  if (!counts) {
    const auto files = store::files::get_all_files(state_->db, state_->repo_id);
    counts =
        tools::IndexCounts{files ? files->size() : 0,
                           count_or_zero(store::nodes::node_count(state_->db, state_->repo_id)),
                           count_or_zero(store::edges::edge_count(state_->db, state_->repo_id))};
  }
  return *counts;
}

Json tool_result(const ToolOutcome& outcome) {
  const std::string& text = outcome ? *outcome : outcome.error().message;
  Json result = {{"content", Json::array({{{"text", text}, {"type", "text"}}})}};
  if (!outcome) result["isError"] = true;
  return result;
}

ToolOutcome McpServer::dispatch_tool(const args::ToolCall& call) {
  const ToolRow* row = find_tool_row(tools_, call.name);
  if (row == nullptr) {
    return fail(Error::invalid_argument(fmt::format("Unknown tool: {}", call.name)));
  }
  // A path holding a NUL would pass checks on its whole text and open the text before the NUL:
  // such a path is refused before any tool sees it.
  if (std::optional<std::string> fault = path_argument_fault(call.arguments)) {
    return fail(Error::invalid_argument(std::move(*fault)));
  }
  // The tool's required arguments are there with their kinds before it runs: a handler would
  // read a missing text as empty and answer as if asked for nothing.
  if (std::optional<std::string> fault = argument_fault(*row, call.arguments)) {
    return fail(Error::invalid_argument(std::move(*fault)));
  }
  const std::string& no_index_reason = keeper_->state().no_index_reason;
  if (!no_index_reason.empty() && !row->without_index) {
    return fail(Error::database(no_index_message(no_index_reason), {}));
  }
  return row->handler(ToolContext(*state_), call.arguments);
}

Json McpServer::handle_tool_call(const std::optional<Json>& params) {
  args::ToolCall call = args::tool_call(params);
  // Whatever a handler throws (an allocation failure, a broken invariant of a library) ends that
  // call alone, as a failing tool; the server goes on serving.
  return contain([&] { return run_tool_call(call); },
                 [&](std::string_view what) {
                   log::warn(kServerTarget, "Tool {} failed: {}", call.name, what);
                   return tool_result(fail(Error::internal(
                       fmt::format("Internal error in tool {}: {}", call.name, what))));
                 });
}

Json McpServer::run_tool_call(args::ToolCall& call) {
  const auto start = std::chrono::steady_clock::now();
  // What the bounds left out of the arguments closes a successful answer.
  const std::string notes = bounds::bound_arguments(call.name, call.arguments);
  // An answer from an index that is behind the files says so on its first line.
  std::string behind(keeper_->behind_note());
  // Damage met before this call (by the counts of "tools/list") is answered before it runs; only
  // damage the call itself met makes it run again.
  if (state_->db.take_damage()) keeper_->rebuild_damaged_index(*state_);
  ToolOutcome outcome = dispatch_tool(call);
  // Damage the call met is answered as damage found at start: the index is rebuilt and the call
  // answered again from it.
  if (state_->db.take_damage() && keeper_->rebuild_damaged_index(*state_)) {
    outcome = dispatch_tool(call);
  }
  behind.insert(0, keeper_->rebuilt_note());
  behind.insert(0, nothing_kept_note(keeper_->state().nothing_kept_reason));
  const size_t max_bytes = bounds::kMaxAnswerBytes - behind.size();
  if (outcome && !notes.empty()) {
    // The notes go on lines of their own.
    std::string text = bounds::bound_answer(std::move(*outcome), max_bytes - notes.size() - 1);
    if (!text.empty() && text.back() != '\n') text += '\n';
    outcome = std::move(text) + notes;
  } else if (outcome) {
    outcome = bounds::bound_answer(std::move(*outcome), max_bytes);
  } else {
    // A failure keeps the notes too: they may say why nothing was left to answer.
    Error error = std::move(outcome).error();
    if (notes.empty()) {
      error.message = bounds::bound_answer(std::move(error.message), max_bytes);
    } else {
      error.message = bounds::bound_answer(std::move(error.message), max_bytes - notes.size() - 1) +
                      "\n" + notes;
    }
    outcome = fail(std::move(error));
  }
  if (outcome && state_->session) {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const uint64_t tokens = estimate_tokens(*outcome);
    auto recorded = state_->session->record_tool_stat(
        call.name, args::stat_query_text(call.arguments),
        saturating_int64(static_cast<double>(tokens)),
        saturating_int64(static_cast<double>(tokens) * 3.0), duration.count());
    if (!recorded)
      log::debug(kServerTarget, "Failed to record tool stat: {}", to_string(recorded.error()));
  }
  if (!behind.empty()) {
    if (outcome) {
      outcome = behind + *outcome;
    } else {
      Error error = std::move(outcome).error();
      error.message.insert(0, behind);
      outcome = fail(std::move(error));
    }
  }
  return tool_result(outcome);
}

JsonRpcResponse McpServer::handle_request(std::string_view method,
                                          const std::optional<Json>& params,
                                          std::optional<Json> id) {
  // A tool call contains its own failures; anything else that throws still gets an answer.
  const std::optional<Json> id_copy = id;
  return contain([&] { return answer(method, params, std::move(id)); },
                 [&](std::string_view what) {
                   log::warn(kServerTarget, "Request {} failed: {}", method, what);
                   return JsonRpcResponse::failure(id_copy, kInternalError,
                                                   fmt::format("Internal error: {}", what));
                 });
}

JsonRpcResponse McpServer::answer(std::string_view method, const std::optional<Json>& params,
                                  std::optional<Json> id) {
  if (method == "initialize") return JsonRpcResponse::success(std::move(id), initialize_result());
  if (method == "notifications/initialized") {
    return JsonRpcResponse::success(std::move(id), Json());
  }
  if (method == "ping") return JsonRpcResponse::success(std::move(id), Json::object());
  if (method == "tools/list") {
    return JsonRpcResponse::success(std::move(id),
                                    tools::list_tools(&state_->config, index_counts()));
  }
  if (method == "tools/call")
    return JsonRpcResponse::success(std::move(id), handle_tool_call(params));
  return JsonRpcResponse::failure(std::move(id), kMethodNotFound,
                                  fmt::format("Method not found: {}", method));
}

}  // namespace tw::mcp
