// The tests' reach into a server beyond what an agent can do: a handler of the test's own in place
// of a tool's. Test code only.
#pragma once

#include "tw/mcp/server.h"

#include <string>
#include <utility>

namespace tw::mcp {

struct ServerTestAccess {
  /// Serves the named tool with `handler` in place of the server's own (a name the server does
  /// not know is added), with the same argument checks, bounds, statistics and containment of
  /// exceptions.
  static void set_tool_handler(McpServer& server, std::string name, ToolHandler handler) {
    server.tool_handlers_.insert_or_assign(std::move(name), std::move(handler));
  }
};

}  // namespace tw::mcp
