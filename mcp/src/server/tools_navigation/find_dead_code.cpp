#include "tw/core/table_cell.h"
#include "tw/graph/traversal.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"

#include <fmt/format.h>

namespace tw::mcp {

ToolOutcome McpServer::tool_find_dead_code(const Json& arguments) {
  const bool exclude_exported = args::get_flag(arguments, "exclude_exported").value_or(true);
  const bool exclude_tests = args::get_flag(arguments, "exclude_tests").value_or(true);
  const uint64_t limit = args::get_count(arguments, "limit").value_or(50);
  auto nodes = db_.get_all_nodes(repo_id_);
  if (!nodes) return fail(to_string(nodes.error()));

  // Twice as many candidates as shown, so that the longest of them come first.
  const uint64_t candidates = limit > UINT64_MAX / 2 ? UINT64_MAX : limit * 2;
  std::vector<const CodeNode*> dead =
      traversal::find_dead_code(graph_, exclude_exported, exclude_tests, *nodes, candidates);
  if (dead.size() > limit) dead.resize(limit);

  uint64_t lines = 0;
  std::string rows;
  for (const CodeNode* node : dead) {
    lines += traversal::dead_code_lines(*node);
    rows += fmt::format("| {} | {} | `{}` | `{}`:L{}-L{} |\n", traversal::dead_code_lines(*node),
                        to_string(node->kind), table::table_cell(node->name),
                        table::table_cell(node->file_path), node->start_row + 1, node->end_row + 1);
  }
  return fmt::format(
      "## Potentially Dead Code ({} symbols, {} lines)\n\n"
      "| Lines | Kind | Name | File |\n|-------|------|------|------|\n{}",
      dead.size(), lines, rows);
}

}  // namespace tw::mcp
