/*
 * Resolves the given symbol, then ranks other symbols by similarity to it under the chosen
 * match_by mode (default "all") and renders the results as a markdown table with score, shortened
 * signature, file and the reasons joined by commas.
 */
#include "tw/core/table_cell.h"
#include "tw/core/try.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/similarity.h"

#include "search_limit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 10;
constexpr size_t kSignatureChars = 50;

}  // namespace

ToolOutcome tool_find_similar_code(const ToolContext& ctx, const Json& arguments) {
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  const std::string match_by = args::get_string(arguments, "match_by").value_or("all");
  const uint64_t limit = limit_arg(arguments, kDefaultLimit);
  TW_TRY(fqn, ctx.resolve_symbol(symbol));
  // Resolution can succeed yet yield an FQN the in-memory table lacks, which is reported as not
  // found under the name as the user gave it.
  const Symbol* target = ctx.symbols().find(fqn);
  if (target == nullptr) {
    return fail(Error::node_not_found(fmt::format("Symbol not found: {}", symbol)));
  }

  const auto results = similarity::find_similar(*target, ctx.symbols().symbols(), match_by, limit);
  // The empty message echoes the raw argument, while the table heading shows the resolved FQN.
  if (results.empty()) return fmt::format("No similar symbols found for '{}'.", symbol);
  std::string out = fmt::format("## Similar to `{}` (match_by: {})\n\n", fqn, match_by);
  out +=
      "| Symbol | Score | Signature | File | Reasons |\n"
      "|--------|-------|-----------|------|---------|\n";
  for (const similarity::SimilarityResult& result : results) {
    out += fmt::format("| `{}` | {:.2f} | `{}` | `{}` | {} |\n", table::table_cell(result.name),
                       result.score, table::table_cell(result.signature, kSignatureChars),
                       table::table_cell(result.file_path),
                       table::table_cell(fmt::format("{}", fmt::join(result.reasons, ", "))));
  }
  return out;
}

}  // namespace tw::mcp
