#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/mcp/server.h"

#include "index_keeper.h"
#include "log_target.h"
#include "server/server_state.h"

namespace tw::mcp {

void McpServer::check_and_reindex() {
  if (keeper_->check_and_reindex(*state_)) keeper_->state().counts.reset();
}

void McpServer::after_answer() {
  // A recovery that failed is tried again only once the waiting request has its answer: a full
  // build never delays one, however often it fails.
  if (keeper_->recovery_due()) keeper_->retry_recovery(*state_);
}

Result<void> McpServer::run(Channel& channel) {
  log::info(kServerTarget, "MCP server ready (transport: {})", to_string(transport_mode_));
  while (true) {
    TW_TRY(message, read_request(channel, transport_mode_));
    if (!message) {
      log::info(kServerTarget, "MCP server shutting down");
      return {};
    }
    const std::optional<JsonRpcRequest>& request = message->request;
    std::optional<JsonRpcResponse> response = message->reply;
    if (request) {
      keeper_->check_index_file(*state_);
      check_and_reindex();
      response = handle_request(request->method, request->params, request->id);
      response->id_text = request->id_text;
      // JSON-RPC forbids answering a notification; its work (a tool call) is still done.
      if (request->is_notification()) {
        after_answer();
        continue;
      }
    }
    if (response) TW_RETURN_IF_ERROR(write_response(channel, *response, transport_mode_));
    if (message->last) {
      log::info(kServerTarget, "MCP server shutting down");
      return {};
    }
    after_answer();
  }
}

}  // namespace tw::mcp
