/*
 * Serves requests one at a time until reading fails or the channel ends. Before each request is
 * handled, file changes are checked and re-indexed. The response is then written, except for
 * notifications.
 */
#include "tw/core/log.h"
#include "tw/mcp/server.h"

#include "log_target.h"

namespace tw::mcp {

Result<void> McpServer::run(Channel& channel) {
  log::info(kServerTarget, "MCP server ready (transport: {})", to_string(transport_mode_));
  while (true) {
    auto request = read_request(channel, transport_mode_);
    if (!request) return fail(std::move(request).error());
    if (!*request) {
      log::info(kServerTarget, "MCP server shutting down");
      return {};
    }
    // The re-index runs before handling, so the answer reflects edits made before the request
    // arrived.
    check_and_reindex();
    const bool notification = (*request)->is_notification();
    JsonRpcResponse response =
        handle_request((*request)->method, (*request)->params, (*request)->id);
    response.id_text = (*request)->id_text;
    // JSON-RPC forbids answering a notification; its work (a tool call) is still done.
    if (notification) continue;
    if (auto written = write_response(channel, response, transport_mode_); !written) {
      return written;
    }
  }
}

}  // namespace tw::mcp
