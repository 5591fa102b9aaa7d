// The rule that turns a symbol text typed by an agent or a person into one FQN of the graph,
// shared by the server's tools and the `trace` command so both pick the same symbols.
#pragma once

#include "tw/graph/graph.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// The name itself when it is an FQN of the graph, else the one FQN containing it, else among
/// several (taken in byte order) the first ending with "::" and the name, else the first. None for
/// the empty name and for a name no FQN contains.
std::optional<std::string> resolve_fqn(const CodeGraph& graph, std::string_view name);

}  // namespace tw::mcp
