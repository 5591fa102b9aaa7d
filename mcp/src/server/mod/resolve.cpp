#include "tw/mcp/resolve.h"

#include "tw/mcp/server.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tw::mcp {

std::optional<std::string> resolve_fqn(const CodeGraph& graph, std::string_view name) {
  // The empty text is inside every name: it names nothing.
  if (name.empty()) return std::nullopt;
  if (graph.node_index(name)) return std::string(name);
  std::vector<std::string_view> candidates;
  for (NodeId node = 0; node < graph.node_count(); ++node) {
    if (!graph.is_indexed(node)) continue;
    const std::string_view fqn = graph.fqn_of(node);
    if (fqn.find(name) != std::string_view::npos) candidates.push_back(fqn);
  }
  if (candidates.empty()) return std::nullopt;
  // Byte order, so that the same graph always gives the same answer.
  std::sort(candidates.begin(), candidates.end());
  const std::string suffix = fmt::format("::{}", name);
  for (std::string_view fqn : candidates) {
    if (fqn.ends_with(suffix)) return std::string(fqn);
  }
  return std::string(candidates.front());
}

Result<std::string, std::string> McpServer::resolve_symbol(std::string_view name) const {
  std::optional<std::string> fqn = resolve_fqn(graph_, name);
  if (!fqn) return fail(fmt::format("Symbol '{}' not found. Try a more specific name.", name));
  return std::move(*fqn);
}

}  // namespace tw::mcp
