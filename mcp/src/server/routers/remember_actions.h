// The actions of the `remember` tool: one row each, from which the routing, the action's enum and
// texts in the catalogue and the text of an unknown action are all made. Constant data.
#pragma once

#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/tool_context.h"

#include <span>
#include <string_view>

namespace tw::mcp::remember {

struct Action {
  std::string_view name;
  /// Its text in the schema of the `action` argument: "'{name}': {description}".
  std::string_view description;
  /// Whether it cannot do without the `content` text: an empty note is no observation, an empty
  /// query no search.
  bool needs_content = false;
  ToolOutcome (*run)(const ToolContext& ctx, const Json& arguments) = nullptr;
};

/// Every action, in the order the catalogue and the error text list them.
std::span<const Action> actions();

}  // namespace tw::mcp::remember
