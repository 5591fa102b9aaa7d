/*
 * Answers the dead-code tool by listing symbols that no edge of the code graph reaches, in a sure
 * table and an unsure table. The tool entry reads two flags and a limit and hands them to
 * dead_code. dead_code asks list_dead_code_in for the listing and renders each part with table_of.
 * The headings carry the listing's totals, while the rows cover only the symbols the listing
 * returned. Every answer ends with a note on the calls the graph cannot see.
 */
#include "tw/core/table_cell.h"
#include "tw/core/try.h"
#include "tw/graph/traversal.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

#include "server/tools_navigation/unseen_calls.h"
#include "shared/agent_files.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

// What the graph does not see, said with every answer.
std::string dead_means() {
  return fmt::format(
      "\n_Dead means that no edge of the code graph reaches the symbol. {} are not edges: check "
      "before deleting._\n",
      tools_navigation::kUnseenCalls);
}

struct Table {
  uint64_t lines = 0;
  std::string rows;
};

// Each symbol gives one row. Spans are zero based, so rows 9 to 14 print as L10-L15. The name and
// path pass through table_cell before they go into a cell.
Table table_of(const std::vector<const Symbol*>& symbols) {
  Table table;
  for (const Symbol* symbol : symbols) {
    table.lines += traversal::dead_code_lines(*symbol);
    table.rows += fmt::format("| {} | {} | `{}` | `{}`:L{}-L{} |\n",
                              traversal::dead_code_lines(*symbol), to_string(symbol->kind),
                              table::table_cell(symbol->name), table::table_cell(symbol->file_path),
                              symbol->span.start_row + 1, symbol->span.end_row + 1);
  }
  return table;
}

// Said when the table holds fewer rows than there are symbols.
std::string shown(size_t rows, uint64_t total) {
  // For example, 50 rows out of 120 dead symbols give "; 50 shown". When every symbol has a row,
  // nothing is added.
  if (rows >= total) return "";
  return fmt::format("; {} shown", rows);
}

}  // namespace

ToolOutcome tool_find_dead_code(const ToolContext& ctx, const Json& arguments) {
  // Exported and test symbols are left out unless the flags say false. The limit defaults to 50.
  return dead_code(ctx, args::get_flag(arguments, "exclude_exported").value_or(true),
                   args::get_flag(arguments, "exclude_tests").value_or(true),
                   args::get_count(arguments, "limit").value_or(50));
}

ToolOutcome dead_code(const ToolContext& ctx, bool exclude_exported, bool exclude_tests,
                      uint64_t limit) {
  const search::DeadCodeRequest request{.symbols = ctx.symbols(),
                                        .graph = &ctx.graph(),
                                        .exclude_exported = exclude_exported,
                                        .exclude_tests = exclude_tests,
                                        .limit = limit};
  TW_TRY(listing, list_dead_code_in(ctx.root(), ctx.config(), request));
  const std::vector<const Symbol*>& dead = listing.dead;
  const std::vector<const Symbol*>& unsure = listing.unsure;

  // The counts are those of every unreferenced symbol; the tables hold the longest of them.
  const Table sure = table_of(dead);
  std::string text = fmt::format(
      "## Potentially Dead Code ({} symbols, {} lines{})\n\n"
      "| Lines | Kind | Name | File |\n|-------|------|------|------|\n{}",
      listing.dead_total, listing.dead_total_lines, shown(dead.size(), listing.dead_total),
      sure.rows);
  // The unsure section appears only when the listing counted at least one unsure symbol.
  if (listing.unsure_total > 0) {
    const Table apart = table_of(unsure);
    text += fmt::format(
        "\n## Unsure ({} symbols whose name appears elsewhere in the code{})\n\n"
        "| Lines | Kind | Name | File |\n|-------|------|------|------|\n{}",
        listing.unsure_total, shown(unsure.size(), listing.unsure_total), apart.rows);
  }
  // The note on unseen calls closes every answer, whether or not an unsure section was added.
  return text + dead_means();
}

}  // namespace tw::mcp
