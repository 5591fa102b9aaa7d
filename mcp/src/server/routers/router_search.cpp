#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/patterns.h"

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 20;

}  // namespace

// A pattern told in plain words goes to the pattern tool, anything else to the symbol search;
// the chosen tool's answer is returned unchanged.
ToolOutcome router_search(const ToolContext& ctx, const Json& arguments) {
  const std::string query = args::get_string(arguments, "query").value_or("");
  const std::optional<std::string> kind = args::get_string(arguments, "kind");
  const uint64_t limit = args::get_count(arguments, "limit").value_or(kDefaultLimit);
  if (patterns::looks_like_pattern(query)) return find_patterns(ctx, query, limit);
  return search_symbols(ctx, query, kind, limit);
}

}  // namespace tw::mcp
