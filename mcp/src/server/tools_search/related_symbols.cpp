/*
 * Resolves a symbol and renders the symbols related to it through the call graph and symbol table,
 * up to the limit, as a markdown table of name, two-decimal score, kind and the signals behind
 * each score.
 */
#include "tw/core/table_cell.h"
#include "tw/core/try.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/related.h"

#include "search_limit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 10;

}  // namespace

ToolOutcome tool_related_symbols(const ToolContext& ctx, const Json& arguments) {
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  const uint64_t limit = limit_arg(arguments, kDefaultLimit);
  TW_TRY(fqn, ctx.resolve_symbol(symbol));

  const auto results = related::find_related(fqn, ctx.graph(), ctx.symbols(), limit);
  if (results.empty()) return fmt::format("No related symbols found for '{}'.", symbol);
  std::string out = fmt::format("## Related to `{}`\n\n", fqn);
  out +=
      "| Symbol | Score | Kind | Signals |\n"
      "|--------|-------|------|---------|\n";
  for (const related::RelatedResult& result : results) {
    out += fmt::format("| `{}` | {:.2f} | {} | {} |\n", table::table_cell(result.name),
                       result.score, table::table_cell(result.kind),
                       table::table_cell(fmt::format("{}", fmt::join(result.reasons, ", "))));
  }
  return out;
}

}  // namespace tw::mcp
