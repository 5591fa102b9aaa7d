/*
 * Runs a hybrid search for each string in the "queries" list, with the intent detected from that
 * query and one shared limit, and renders a markdown section per query listing each hit's kind,
 * score, file and one-based start line.
 */
#include "tw/mcp/tool_handlers.h"
#include "tw/search/hybrid.h"
#include "tw/search/intent.h"

#include "search_limit.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 10;

}  // namespace

ToolOutcome tool_batch_search(const ToolContext& ctx, const Json& arguments) {
  const Json& queries = args::get_list(arguments, "queries");
  const uint64_t limit = limit_arg(arguments, kDefaultLimit);

  const SymbolTable& symbols = ctx.symbols();
  std::string out = fmt::format("## Batch Search ({} queries)\n\n", queries.size());
  for (const Json& element : queries) {
    // Non-string and empty entries get no section, yet the heading's count still includes them.
    if (!element.is_string()) continue;
    const auto& query = element.get_ref<const std::string&>();
    if (query.empty()) continue;
    const auto results = hybrid::hybrid_search(ctx.db(), ctx.graph(), query,
                                               intent::detect_intent(query), ctx.repo_id(), limit);
    out += fmt::format("### Query: '{}'\n\n", query);
    if (results.empty()) {
      out += "_No results._\n\n";
      continue;
    }
    for (const ranking::ScoredNode& result : results) {
      const Symbol* node = symbols.find(result.fqn.text);
      // A hit whose FQN is absent from the symbol table is dropped, so a section can show fewer
      // lines than the limit, even none under its heading.
      if (node == nullptr) continue;
      out += fmt::format("- `{}` ({}, score: {:.3f}) at `{}` L{}\n", result.fqn.text,
                         to_string(node->kind), result.score, node->file_path,
                         node->span.start_row + 1);
    }
    out += "\n";
  }
  return out;
}

}  // namespace tw::mcp
