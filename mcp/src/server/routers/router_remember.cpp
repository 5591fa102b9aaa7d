// The `remember` router: saves an observation, recalls observations or lists this session's
// history through the memory tools.
#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"

#include "server/tools_memory/memory_arguments.h"

#include <fmt/format.h>

namespace tw::mcp {

std::string_view remember_searched_text(const Json& arguments) {
  return args::get_string(arguments, "action").value_or("search") == "save" ? "" : "content";
}

ToolOutcome router_remember(const ToolContext& ctx, const Json& arguments) {
  const std::string action = args::get_string(arguments, "action").value_or("search");
  // Saving and searching both need the text: an empty note is no observation, an empty query
  // no search.
  if (action == "save" || action == "search") {
    if (std::optional<std::string> fault = args::required_fault(arguments, "content", "string")) {
      return fail(Error::invalid_argument(std::move(*fault)));
    }
  }
  const std::string content = args::get_string(arguments, "content").value_or("");
  const uint64_t limit = args::get_count(arguments, "limit").value_or(10);
  if (action == "save") {
    return save_observation(ctx, "insight", content, args::get_string_list(arguments, "symbols"));
  }
  if (action == "search") {
    return search_memory(ctx, content, limit, /*include_stale=*/false);
  }
  if (action == "history") return query_history(ctx, limit, /*session_only=*/true);
  return fail(Error::invalid_argument(
      fmt::format("Unknown remember action: {}. Use: save, search, history", action)));
}

}  // namespace tw::mcp
