/*
 * Expands one symbol: its source, then its callers, its callees and the siblings of the same kind
 * in its file. The symbol is resolved and looked up. The answer is short when the symbol or its
 * file was already delivered, and the read gate is checked before anything is read. The source
 * comes from the repository files, or the signature is shown when they cannot be opened. One token
 * counter starts at the source's estimate and grows by a fixed cost for each listed neighbour
 * until the budget is reached.
 */
#include "tw/core/tokens.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/capsule.h"
#include "tw/search/repo_files.h"

#include <fmt/format.h>
#include <vector>

namespace tw::mcp {
namespace {

// The budget used when the call gives no max_tokens.
constexpr uint64_t kDefaultBudget = 8000;
constexpr size_t kMaxListed = 10;
// What one listed caller or callee is taken to cost.
constexpr uint64_t kEntryTokens = 20;

// Callers or callees: at most ten entries, each listed when it has a symbol, until the budget
// is used up.
void append_neighbours(std::string& out, std::string_view heading, const std::vector<FQN>& fqns,
                       const SymbolTable& symbols, uint64_t budget, uint64_t& used) {
  // No heading is written when there are no neighbours.
  if (fqns.empty()) return;
  out += fmt::format("### {} ({} found)\n\n", heading, fqns.size());
  for (size_t i = 0; i < fqns.size() && i < kMaxListed; ++i) {
    // The budget is checked before each entry, so the source alone can use it up. For example,
    // with a budget of 8000 and a source of 7990 tokens, one entry is listed (used becomes 8010)
    // and the next one gets the truncation line.
    if (used >= budget) {
      out += "_...truncated due to token budget_\n";
      break;
    }
    const Symbol* node = symbols.find(fqns[i].text);
    // An FQN with no symbol costs nothing but still counts toward the ten.
    if (node == nullptr) continue;
    out += fmt::format("- `{}` ({}) at `{}`:L{}\n", fqns[i].text, to_string(node->kind),
                       node->file_path, node->span.start_row + 1);
    used += kEntryTokens;
  }
  out += "\n";
}

}  // namespace

ToolOutcome tool_expand_context(const ToolContext& ctx, const Json& arguments) {
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  TW_TRY(resolved, ctx.resolve_symbol_choice(symbol));
  const std::string* fqn = &resolved.fqn;
  const Symbol* found = ctx.symbols().find(*fqn);
  if (found == nullptr) {
    return fail(Error::node_not_found(fmt::format("Symbol not found: {}", symbol)));
  }
  const Symbol& target = *found;
  // The symbol taken when the name stands for several.
  std::string note = name_resolution::choice_note(symbol, resolved);
  if (!note.empty()) note = fmt::format("_{}_\n", note);

  // If either the FQN or the whole file has been delivered, the source is not sent again.
  if (ctx.delivered().contains(*fqn) || ctx.delivered().contains(std::string(target.file_path))) {
    std::string out =
        fmt::format("ℹ️ Already in context: `{}` ({} at {}:L{})", *fqn, to_string(target.kind),
                    target.file_path, target.span.start_row + 1);
    return note.empty() ? out : out + "\n\n" + note;
  }

  const ReadGate gate = index::read_gate(ctx.root(), ctx.config());
  // The gate is asked before any file is opened.
  if (auto skipped = search::skipped_file(gate, target.file_path, target.file_path)) {
    return fail(search::skipped_error(std::move(*skipped)));
  }
  auto files = search::RepoFiles::open(ctx.root(), ctx.config().max_file_size, gate);
  const std::string source =
      files ? capsule::read_node_source(target, *files) : std::string(target.signature);
  uint64_t used = estimate_tokens(source);
  std::string out = fmt::format("## Expand: `{}`\n\n", *fqn);
  if (!note.empty()) out += note + "\n";
  out +=
      fmt::format("### Source ({}, L{}-L{}, ~{} tokens)\n```\n{}\n```\n\n", to_string(target.kind),
                  target.span.start_row + 1, target.span.end_row + 1, used, source);
  // Callers and callees share the used counter, so callers are listed first and callees get what
  // remains of the budget.
  const uint64_t budget = args::get_count(arguments, "max_tokens").value_or(kDefaultBudget);
  append_neighbours(out, "Callers", ctx.graph().incoming(*fqn), ctx.symbols(), budget, used);
  append_neighbours(out, "Callees", ctx.graph().outgoing(*fqn), ctx.symbols(), budget, used);

  std::vector<const Symbol*> siblings;
  for (const uint32_t i : ctx.symbols().in_file(target.file_path)) {
    const Symbol& node = ctx.symbols().symbols()[i];
    // Every sibling is counted in the heading, but at most ten are listed.
    if (node.kind == target.kind && node.fqn != *fqn) siblings.push_back(&node);
  }
  if (!siblings.empty()) {
    out += fmt::format("### Siblings ({} {} in `{}`)\n\n", siblings.size(), to_string(target.kind),
                       target.file_path);
    for (size_t i = 0; i < siblings.size() && i < kMaxListed; ++i) {
      out += fmt::format("- `{}` L{}-L{}\n", siblings[i]->name, siblings[i]->span.start_row + 1,
                         siblings[i]->span.end_row + 1);
    }
  }
  return out;
}

}  // namespace tw::mcp
