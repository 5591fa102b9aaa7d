/*
 * Answers a symbol search in three tiers: a name-prefix scan of the in-memory symbol table, then
 * the store's full-text search, then spelling suggestions when both find nothing. Symbols that
 * name resolution says the query names are put first in either table, and rows the agent already
 * received are marked. The name table shows the short name, export flag and signature, while the
 * text table shows the FQN.
 */
#include "tw/core/table_cell.h"
#include "tw/core/text.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/search.h"

#include "search_limit.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 20;
constexpr size_t kSignatureChars = 60;
constexpr size_t kMaxSuggestions = 5;

// Marks a row the agent already holds: its FQN, or failing that its file, was delivered.
std::string_view delivered_mark(const std::set<std::string>& delivered, const Symbol& symbol) {
  // With nothing delivered, the two lookups and their string copies are skipped.
  if (delivered.empty()) return "";
  if (delivered.contains(std::string(symbol.fqn)) ||
      delivered.contains(text::to_valid_utf8(symbol.file_path)))
    return " ℹ️ Already in context";
  return "";
}

std::string name_table(std::string_view query, const std::vector<const Symbol*>& nodes,
                       const std::set<std::string>& delivered) {
  std::string out = fmt::format("## Search Results for '{}' ({} found)\n\n", query, nodes.size());
  out +=
      "| Symbol | Kind | File | Line | Signature |\n"
      "|--------|------|------|------|-----------|\n";
  for (const Symbol* node : nodes) {
    out +=
        fmt::format("| `{}`{}{} | {} | `{}` | L{} | `{}` |\n", table::table_cell(node->name),
                    node->is_exported ? " (exp)" : "", delivered_mark(delivered, *node),
                    to_string(node->kind), table::table_cell(node->file_path),
                    node->span.start_row + 1, table::table_cell(node->signature, kSignatureChars));
  }
  return out;
}

std::string text_table(std::string_view query, const std::vector<const Symbol*>& nodes,
                       const std::set<std::string>& delivered) {
  std::string out = fmt::format("## Search Results for '{}' ({} found)\n\n", query, nodes.size());
  out +=
      "| Symbol | Kind | File | Line |\n"
      "|--------|------|------|------|\n";
  for (const Symbol* node : nodes) {
    out += fmt::format("| `{}`{} | {} | `{}` | L{} |\n", table::table_cell(node->fqn),
                       delivered_mark(delivered, *node), to_string(node->kind),
                       table::table_cell(node->file_path), node->span.start_row + 1);
  }
  return out;
}

}  // namespace

ToolOutcome tool_search_symbols(const ToolContext& ctx, const Json& arguments) {
  const std::string query = args::get_string(arguments, "query").value_or("");
  return search_symbols(ctx, query, args::get_string(arguments, "kind"),
                        limit_arg(arguments, kDefaultLimit));
}

ToolOutcome search_symbols(const ToolContext& ctx, const std::string& query,
                           const std::optional<std::string>& kind, uint64_t limit) {
  // The name search of the store, answered from the symbol table: a scan of the names in memory
  // rather than of the table's rows.
  const SymbolTable& symbols = ctx.symbols();
  const std::optional<std::string_view> kind_word =
      kind ? std::optional<std::string_view>(*kind) : std::nullopt;
  // The symbols the query names as its language writes them lead, in the order named.
  std::vector<const Symbol*> named;
  // A zero limit skips name resolution, since led would cut every row anyway.
  if (limit > 0) {
    for (const std::string& fqn : name_resolution::named_symbols(ctx.graph(), symbols, query)) {
      const Symbol* symbol = symbols.find(fqn);
      // The kind filter applies to named symbols too, compared against the kind's printed word.
      if (symbol != nullptr && (!kind_word || to_string(symbol->kind) == *kind_word)) {
        named.push_back(symbol);
      }
    }
  }
  // Removes the named symbols from the rows wherever they occur, puts them in front in their named
  // order, then cuts to the limit. Example: rows [a,b,c], named [c], limit 2 gives [c,a].
  const auto led = [&named, limit](std::vector<const Symbol*> rows) {
    std::erase_if(rows, [&named](const Symbol* row) {
      return std::find(named.begin(), named.end(), row) != named.end();
    });
    rows.insert(rows.begin(), named.begin(), named.end());
    if (rows.size() > limit) rows.resize(limit);
    return rows;
  };
  const std::vector<const Symbol*> by_name = symbols.with_name_prefix(query, kind_word, limit);
  // Any prefix hit ends the search here, even when full-text search would have found more.
  if (!by_name.empty()) return name_table(query, led(by_name), ctx.delivered());

  // The store takes a signed row limit, so the unsigned count saturates at the largest int64.
  auto hits = store::search::fts_search(ctx.db(), query, ctx.repo_id(), row_limit(limit));
  if (!hits) return fail(to_error(hits.error()));
  // Named symbols alone are enough to show the text table, even when full-text search found
  // nothing.
  if (!hits->empty() || !named.empty()) {
    std::vector<const Symbol*> found;
    for (const FtsResult& hit : *hits) {
      // Hits whose FQN is missing from the symbol table are dropped, so the table can hold fewer
      // rows than there were hits.
      if (const Symbol* symbol = symbols.find(hit.fqn)) found.push_back(symbol);
    }
    return text_table(query, led(std::move(found)), ctx.delivered());
  }

  const auto suggestions =
      store::search::suggest_corrections(ctx.db(), query, ctx.repo_id(), kMaxSuggestions);
  // A failed suggestion query is treated like having no suggestions rather than as an error.
  if (!suggestions || suggestions->empty())
    return fmt::format("No symbols found matching '{}'.", query);
  std::string list;
  for (const std::string& name : *suggestions) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", name);
  }
  return fmt::format("No symbols found matching '{}'.\n\n**Did you mean?** {}", query, list);
}

}  // namespace tw::mcp
