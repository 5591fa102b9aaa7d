// `gain`: the tokens the tools returned against an estimate of what reading the raw files would
// have cost, for the running session or for every session in the memory database.
#include "tw/core/table_cell.h"
#include "tw/core/try.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/memory/session.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

// Saved share of `raw` in whole percent, cut toward zero; 0 when nothing raw was counted.
int64_t saved_percent(int64_t saved, int64_t raw) {
  if (raw < 1) return 0;
  return static_cast<int64_t>(static_cast<double>(saved) / static_cast<double>(raw) * 100.0);
}

// `raw - returned` without overflow on hostile stored sums.
int64_t saved_tokens(int64_t raw, int64_t returned) {
  int64_t saved = 0;
  if (__builtin_sub_overflow(raw, returned, &saved)) return raw < returned ? INT64_MIN : INT64_MAX;
  return saved;
}

}  // namespace

ToolOutcome tool_gain(const ToolContext& ctx, const Json& arguments) {
  return token_savings(ctx, args::get_string(arguments, "scope").value_or("session") == "session");
}

ToolOutcome token_savings(const ToolContext& ctx, bool session_only) {
  TW_TRY(session, ctx.session());
  const auto per_tool = session->get_tool_stats(session_only);
  if (!per_tool) return fail(to_error(per_tool.error()));
  const auto totals = session->get_tool_stats_totals(session_only);
  if (!totals) return fail(to_error(totals.error()));

  std::string out = fmt::format("## Token Savings ({})\n\n", session_only ? "Session" : "All Time");
  if (totals->calls == 0) return out + "_No tool calls recorded yet._\n";
  const int64_t saved = saved_tokens(totals->estimated_raw_tokens, totals->tokens_returned);
  out += fmt::format(
      "### Summary\n- **Total calls**: {}\n- **Tokens returned**: {}\n- **Est. raw tokens**: {}\n"
      "- **Tokens saved**: {} ({}%)\n- **Total time**: {}ms\n\n",
      totals->calls, totals->tokens_returned, totals->estimated_raw_tokens, saved,
      saved_percent(saved, totals->estimated_raw_tokens), totals->duration_ms);
  if (per_tool->empty()) return out;
  out +=
      "### Per-Tool Breakdown\n\n| Tool | Calls | Tokens | Est. Raw | Saved | Avg Time |\n"
      "|------|-------|--------|----------|-------|----------|\n";
  for (const memory::ToolStatsAggregate& tool : *per_tool) {
    const int64_t tool_saved = saved_tokens(tool.sum_raw, tool.sum_tokens);
    out +=
        fmt::format("| {} | {} | {} | {} | {} ({}%) | {}ms |\n", table::table_cell(tool.tool_name),
                    tool.count, tool.sum_tokens, tool.sum_raw, tool_saved,
                    saved_percent(tool_saved, tool.sum_raw), cli::report::fixed(tool.avg_dur, 0));
  }
  return out;
}

}  // namespace tw::mcp
