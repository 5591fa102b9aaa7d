/*
 * Runs a pattern query over the symbol table and call graph and renders the matching symbols as a
 * markdown table of name, kind, shortened signature, file and one-based line. The tool entry only
 * parses arguments, while find_patterns does the work and takes its limit directly.
 */
#include "tw/core/table_cell.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/patterns.h"

#include "search_limit.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 20;
// Width passed to table_cell for the signature column only.
constexpr size_t kSignatureChars = 60;

}  // namespace

ToolOutcome tool_find_patterns(const ToolContext& ctx, const Json& arguments) {
  const std::string pattern = args::get_string(arguments, "pattern").value_or("");
  return find_patterns(ctx, pattern, limit_arg(arguments, kDefaultLimit));
}

ToolOutcome find_patterns(const ToolContext& ctx, const std::string& pattern, uint64_t limit) {
  const std::vector<const Symbol*> found =
      patterns::execute_pattern(pattern, ctx.symbols(), ctx.graph(), limit);
  // No matches give a one-line message rather than a header with no rows.
  if (found.empty()) return fmt::format("No symbols matching pattern '{}'.", pattern);
  std::string out = fmt::format("## Pattern Results: '{}' ({} found)\n\n", pattern, found.size());
  out +=
      "| Symbol | Kind | Signature | File | Line |\n"
      "|--------|------|-----------|------|------|\n";
  for (const Symbol* symbol : found) {
    out +=
        fmt::format("| `{}` | {} | `{}` | `{}` | L{} |\n", table::table_cell(symbol->name),
                    to_string(symbol->kind), table::table_cell(symbol->signature, kSignatureChars),
                    table::table_cell(symbol->file_path), symbol->span.start_row + 1);
  }
  return out;
}

}  // namespace tw::mcp
