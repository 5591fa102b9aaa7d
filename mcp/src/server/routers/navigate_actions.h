// The actions of the `navigate` tool: one row each, from which the routing, the action's enum and
// texts in the catalogue and the text of an unknown action are all made. Constant data.
#pragma once

#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/tool_context.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tw::mcp::navigate {

struct Action {
  std::string_view name;
  /// Its text in the schema of the `action` argument: "'{name}': {description}".
  std::string_view description;
  /// Its words in the tool's description: "{name} ({summary})".
  std::string_view summary;
  /// The text arguments it cannot do without (empty keys for none): with one missing it would
  /// look up the empty name.
  std::array<std::string_view, 2> required;
  ToolOutcome (*run)(const ToolContext& ctx, const Json& arguments) = nullptr;
};

/// Every action, in the order the catalogue and the error text list them.
std::span<const Action> actions();

}  // namespace tw::mcp::navigate
