/*
 * Routes the `navigate` tool through a constant table of eight actions. Each row names its
 * required text arguments and a function that forwards to an analysis tool with fixed defaults.
 * `router_navigate` picks the row (defaulting to "deps"), rejects unknown names with the list of
 * valid ones, checks every required key, then calls the row's function. `audit` alone keeps its
 * result in the context's per-index report cache, so repeated calls reuse it.
 */
#include "tw/core/try.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/files.h"

#include "server/routers/action_table.h"
#include "server/routers/navigate_actions.h"
#include "server/routers/navigate_reports.h"
#include "shared/agent_files.h"

#include <algorithm>
#include <fmt/format.h>

namespace tw::mcp {
namespace navigate {
namespace {

// When `depth` is not given it defaults to 2.
uint64_t depth_arg(const Json& arguments) {
  return args::get_count(arguments, "depth").value_or(2);
}

std::string symbol_arg(const Json& arguments) {
  return args::get_string(arguments, "symbol").value_or("");
}

ToolOutcome deps(const ToolContext& ctx, const Json& arguments) {
  return impact_graph(ctx, symbol_arg(arguments), depth_arg(arguments), "both");
}

// The depth is raised to at least 10: a depth of 3 becomes 10, while 15 stays 15.
ToolOutcome trace(const ToolContext& ctx, const Json& arguments) {
  return execution_path(ctx, args::get_string(arguments, "from").value_or(""),
                        args::get_string(arguments, "to").value_or(""),
                        std::max<uint64_t>(depth_arg(arguments), 10));
}

ToolOutcome architecture(const ToolContext& ctx, const Json& /*arguments*/) {
  return architecture_overview(ctx, /*show_cycles=*/true);
}

// Exported and test symbols are excluded, and at most 50 are returned.
ToolOutcome unused(const ToolContext& ctx, const Json& /*arguments*/) {
  return dead_code(ctx, /*exclude_exported=*/true, /*exclude_tests=*/true, /*limit=*/50);
}

// Looks only at incoming dependents, with the depth raised to at least 3, so the default of 2
// becomes 3.
ToolOutcome impact(const ToolContext& ctx, const Json& arguments) {
  return impact_graph(ctx, symbol_arg(arguments), std::max<uint64_t>(depth_arg(arguments), 3),
                      "in");
}

ToolOutcome smells(const ToolContext& ctx, const Json& /*arguments*/) {
  return tool_detect_smells(ctx, Json::object());
}

ToolOutcome onboard(const ToolContext& ctx, const Json& /*arguments*/) {
  return onboarding_report(ctx.config().rules, ctx.compiled_layers(), ctx.symbols());
}

// The report, with the scan of the repository's text for the dead symbols' names, is made once
// for the index as it stands: an index run that changes files drops it.
ToolOutcome audit(const ToolContext& ctx, const Json& /*arguments*/) {
  constexpr std::string_view kReport = "audit";
  // A cached outcome is returned before any file or dead-code work is done.
  if (const auto cached = ctx.index_reports().find(kReport); cached != ctx.index_reports().end()) {
    return cached->second;
  }
  const auto files = store::files::get_all_files(ctx.db(), ctx.repo_id());
  // On failure the error is returned without being cached, so a later call runs the work again.
  if (!files) return fail(to_error(files.error()));
  TW_TRY(listing, list_dead_code_in(ctx.root(), ctx.config(),
                                    {.symbols = ctx.symbols(),
                                     .graph = &ctx.graph(),
                                     .exclude_exported = true,
                                     .exclude_tests = true,
                                     .limit = 20}));
  // The report is stored under "audit" and the stored copy is returned.
  return ctx.index_reports()
      .emplace(kReport, audit_report(ctx.config().rules, ctx.symbols(), ctx.graph(), files->size(),
                                     listing.dead, listing.dead_total))
      .first->second;
}

// Row order is the order shown in the catalogue and in the unknown-action text. Actions needing
// one argument leave the second `required` key empty.
constexpr std::array<Action, 8> kActions = {{
    {.name = "deps",
     .description = "dependency graph for a symbol.",
     .summary = "what depends on a symbol and what it uses",
     .required = {"symbol"},
     .run = &deps},
    {.name = "trace",
     .description = "call chain from A to B.",
     .summary = "call chain between two symbols",
     .required = {"from", "to"},
     .run = &trace},
    {.name = "architecture",
     .description = "module overview.",
     .summary = "module overview with cycles and hotspots",
     .run = &architecture},
    {.name = "dead-code",
     .description = "unused symbols.",
     .summary = "find unused symbols",
     .run = &unused},
    {.name = "impact",
     .description = "blast radius of changes.",
     .summary = "blast radius of changing a symbol",
     .required = {"symbol"},
     .run = &impact},
    {.name = "smells",
     .description = "code quality issues.",
     .summary = "detect God Class, Long Method, Deep Nesting",
     .run = &smells},
    {.name = "onboard",
     .description = "learning path.",
     .summary = "learning path for the codebase",
     .run = &onboard},
    {.name = "audit",
     .description = "full code quality report.",
     .summary = "full code quality report combining all analyses",
     .run = &audit},
}};

}  // namespace

std::span<const Action> actions() { return kActions; }

}  // namespace navigate

ToolOutcome router_navigate(const ToolContext& ctx, const Json& arguments) {
  // With no `action`, "deps" runs, so its `symbol` requirement still applies.
  const std::string action_name = args::get_string(arguments, "action").value_or("deps");
  const navigate::Action* action = find_action(navigate::actions(), action_name);
  if (action == nullptr) {
    return fail(
        Error::invalid_argument(unknown_action("navigate", navigate::actions(), action_name)));
  }
  // Empty keys mark unused slots. A key that is missing or not a string fails the call before any
  // action runs.
  for (std::string_view key : action->required) {
    if (key.empty()) continue;
    if (auto fault = args::required_fault(arguments, key, "string")) {
      return fail(Error::invalid_argument(std::move(*fault)));
    }
  }
  return action->run(ctx, arguments);
}

}  // namespace tw::mcp
