/*
 * Starts the MCP server for the resolved repository root over standard input and output, and turns
 * a failure to create or run it into a command error.
 */
#include "tw/core/log.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/server.h"

namespace tw::cli {

CommandResult cmd_serve(const CommandArgs& args) {
  log::info("tarn_wick_mcp", "Starting TarnWick MCP server for: {}", args.root);
  auto server = mcp::McpServer::create(args.root);
  if (!server) return fail(from_error(server.error()));
  mcp::Channel channel = mcp::Channel::stdio();
  if (auto served = server->run(channel); !served) return fail(from_error(served.error()));
  return {};
}

}  // namespace tw::cli
