#include "tw/mcp/server.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tw::mcp {

Result<std::string, std::string> McpServer::resolve_symbol(std::string_view name) const {
  const auto not_found = [name] {
    return fail(fmt::format("Symbol '{}' not found. Try a more specific name.", name));
  };
  // The empty text is inside every name: it names nothing.
  if (name.empty()) return not_found();
  if (graph_.node_index(name)) return std::string(name);
  std::vector<std::string_view> candidates;
  for (NodeId node = 0; node < graph_.node_count(); ++node) {
    if (!graph_.is_indexed(node)) continue;
    const std::string_view fqn = graph_.fqn_of(node);
    if (fqn.find(name) != std::string_view::npos) candidates.push_back(fqn);
  }
  if (candidates.empty()) return not_found();
  // Byte order, so that the same graph always gives the same answer.
  std::sort(candidates.begin(), candidates.end());
  const std::string suffix = fmt::format("::{}", name);
  for (std::string_view fqn : candidates) {
    if (fqn.ends_with(suffix)) return std::string(fqn);
  }
  return std::string(candidates.front());
}

}  // namespace tw::mcp
