// The `status` router: the index status alone, or with "detail": "full" the full report of index
// status, codebase statistics, the session's token savings and the tribal-knowledge report.
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

namespace tw::mcp {

ToolOutcome router_status(const ToolContext& ctx, const Json& arguments) {
  const Json none = Json::object();
  if (args::get_string(arguments, "detail") != "full") return tool_index_status(ctx, none);
  auto status = tool_index_status(ctx, none);
  if (!status) return status;
  std::string out = std::move(*status) + "\n\n";
  auto stats = tool_codebase_stats(ctx, none);
  if (!stats) return stats;
  out += *stats + "\n\n";
  // Token savings and tribal knowledge are extras: a failing one is left out.
  if (auto gain = token_savings(ctx, /*session_only=*/true)) out += *gain;
  out += "\n\n";
  if (auto tribal = tool_tribal_knowledge(ctx, none)) out += *tribal;
  return out;
}

}  // namespace tw::mcp
