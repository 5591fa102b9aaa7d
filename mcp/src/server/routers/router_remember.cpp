// The `remember` router: saves an observation, recalls observations or lists this session's
// history through the memory tools.
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

#include "server/routers/action_table.h"
#include "server/routers/remember_actions.h"
#include "server/tools_memory/memory_arguments.h"

#include <array>

namespace tw::mcp {
namespace remember {
namespace {

// When `content` is absent it becomes empty; the router has already rejected that case for `save`
// and `search`.
std::string content_arg(const Json& arguments) {
  return args::get_string(arguments, "content").value_or("");
}

// When `limit` is not given it defaults to 10.
uint64_t limit_arg(const Json& arguments) {
  return args::get_count(arguments, "limit").value_or(10);
}

// Saved as an "insight", together with any listed symbols.
ToolOutcome save(const ToolContext& ctx, const Json& arguments) {
  return save_observation(ctx, "insight", content_arg(arguments),
                          args::get_string_list(arguments, "symbols"));
}

// Stale observations are left out.
ToolOutcome search(const ToolContext& ctx, const Json& arguments) {
  return search_memory(ctx, content_arg(arguments), limit_arg(arguments),
                       /*include_stale=*/false);
}

// Limited to this session's queries.
ToolOutcome history(const ToolContext& ctx, const Json& arguments) {
  return query_history(ctx, limit_arg(arguments), /*session_only=*/true);
}

// `history` alone runs without `content`.
constexpr std::array<Action, 3> kActions = {{
    {.name = "save", .description = "store an observation.", .needs_content = true, .run = &save},
    {.name = "search",
     .description = "find past observations.",
     .needs_content = true,
     .run = &search},
    {.name = "history", .description = "session query log.", .run = &history},
}};

}  // namespace

std::span<const Action> actions() { return kActions; }

}  // namespace remember

// Returns "content" for every action but `save`, which gets an empty name. A missing action counts
// as "search", as it does in the router.
std::string_view remember_searched_text(const Json& arguments) {
  return args::get_string(arguments, "action").value_or("search") == "save" ? "" : "content";
}

ToolOutcome router_remember(const ToolContext& ctx, const Json& arguments) {
  // With no `action`, "search" runs.
  const std::string name = args::get_string(arguments, "action").value_or("search");
  const remember::Action* action = find_action(remember::actions(), name);
  if (action == nullptr) {
    return fail(Error::invalid_argument(unknown_action("remember", remember::actions(), name)));
  }
  // Only `save` and `search` require `content` as a string.
  if (action->needs_content) {
    if (std::optional<std::string> fault = args::required_fault(arguments, "content", "string")) {
      return fail(Error::invalid_argument(std::move(*fault)));
    }
  }
  return action->run(ctx, arguments);
}

}  // namespace tw::mcp
