#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"

#include "server/dead_code.h"
#include "server/routers/navigate_reports.h"

#include <algorithm>
#include <fmt/format.h>

namespace tw::mcp {
namespace {

// The arguments an action cannot do without: with one missing it would look up the empty name.
std::optional<std::string> action_argument_fault(std::string_view action, const Json& arguments) {
  if (action == "deps" || action == "impact") {
    return args::required_fault(arguments, "symbol", "string");
  }
  if (action == "trace") {
    if (auto fault = args::required_fault(arguments, "from", "string")) return fault;
    return args::required_fault(arguments, "to", "string");
  }
  return std::nullopt;
}

}  // namespace

ToolOutcome router_navigate(const ToolContext& ctx, const Json& arguments) {
  const std::string action = args::get_string(arguments, "action").value_or("deps");
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  const uint64_t depth = args::get_count(arguments, "depth").value_or(2);
  if (auto fault = action_argument_fault(action, arguments)) return fail(std::move(*fault));

  if (action == "deps") return impact_graph(ctx, symbol, depth, "both");
  if (action == "impact") return impact_graph(ctx, symbol, std::max<uint64_t>(depth, 3), "in");
  if (action == "trace") {
    return execution_path(ctx, args::get_string(arguments, "from").value_or(""),
                          args::get_string(arguments, "to").value_or(""),
                          std::max<uint64_t>(depth, 10));
  }
  if (action == "architecture") return architecture_overview(ctx, /*show_cycles=*/true);
  if (action == "dead-code") {
    return dead_code(ctx, /*exclude_exported=*/true, /*exclude_tests=*/true, /*limit=*/50);
  }
  if (action == "smells") return tool_detect_smells(ctx, Json::object());
  if (action == "onboard") {
    return navigate::onboarding_report(ctx.config().rules, ctx.compiled_layers(), ctx.symbols());
  }
  if (action == "audit") {
    // The report, with the scan of the repository's text for the dead symbols' names, is made
    // once for the index as it stands: an index run that changes files drops it.
    constexpr std::string_view kReport = "audit";
    if (const auto cached = ctx.index_reports().find(kReport);
        cached != ctx.index_reports().end()) {
      return cached->second;
    }
    const auto files = ctx.db().get_all_files(ctx.repo_id());
    if (!files) return fail(to_string(files.error()));
    auto listing = list_dead_code({.root = ctx.root(),
                                   .config = ctx.config(),
                                   .graph = ctx.graph(),
                                   .symbols = ctx.symbols(),
                                   .exclude_exported = true,
                                   .exclude_tests = true,
                                   .limit = 20});
    if (!listing) return fail(listing.error().message);
    return ctx.index_reports()
        .emplace(kReport, navigate::audit_report(ctx.config().rules, ctx.symbols(), ctx.graph(),
                                                 files->size(), listing->dead))
        .first->second;
  }
  return fail(fmt::format(
      "Unknown navigate action: {}. Use: deps, trace, architecture, dead-code, impact, smells, "
      "onboard, audit",
      action));
}

}  // namespace tw::mcp
