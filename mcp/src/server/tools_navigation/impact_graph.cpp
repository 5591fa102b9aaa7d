/*
 * Builds the impact-graph tool's answer for one symbol: its callers and callees level by level up
 * to a depth, then a blast-radius count. collect_directed_graph walks the graph breadth first with
 * a visited set. format_graph_nodes renders the entries as indented lines, finds their locations
 * through the symbol table, and caps them at the blast radius's maximum. impact_graph resolves the
 * name, notes when the name stood for several symbols, and picks the sections from the direction.
 * It then states the direct callers and affected count, or that nothing calls the symbol.
 */
#include "server/tools_navigation/impact_graph.h"

#include "tw/core/try.h"
#include "tw/graph/impact.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

#include "server/tools_navigation/unseen_calls.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>
#include <span>
#include <unordered_set>

namespace tw::mcp {
namespace tools_navigation {

std::vector<ImpactEntry> collect_directed_graph(const CodeGraph& graph, std::string_view start,
                                                uint64_t max_depth, bool incoming) {
  std::vector<ImpactEntry> result;
  // The start is marked visited up front, so a cycle back to it never lists it. Every other FQN is
  // queued at most once, at its shortest distance.
  std::unordered_set<std::string> visited{std::string(start)};
  std::deque<ImpactEntry> queue{{FQN{std::string(start)}, 0}};
  while (!queue.empty()) {
    ImpactEntry entry = std::move(queue.front());
    queue.pop_front();
    // Entries at max_depth are kept but not expanded. With max_depth 0, only the start is dequeued
    // and the result is empty.
    if (entry.depth < max_depth) {
      const std::vector<FQN> neighbours =
          incoming ? graph.incoming(entry.fqn.text) : graph.outgoing(entry.fqn.text);
      for (const FQN& next : neighbours) {
        if (visited.insert(next.text).second) queue.push_back({next, entry.depth + 1});
      }
    }
    // Depth 0 is only the start, which is never returned.
    if (entry.depth > 0) result.push_back(std::move(entry));
  }
  return result;
}

void format_graph_nodes(std::string& out, const std::vector<ImpactEntry>& entries,
                        const SymbolTable& symbols) {
  if (entries.empty()) {
    out += "_None found._\n";
    return;
  }
  // The entries are in breadth-first order, so when the cap cuts the list, the ones kept are those
  // nearest the start.
  const size_t listed = std::min(entries.size(), impact::kMaxAffected);
  for (const ImpactEntry& entry : std::span(entries).first(listed)) {
    std::string location;
    // An FQN with no symbol in the table still gets a line, only without a location.
    if (const Symbol* symbol = symbols.find(entry.fqn.text)) {
      location = fmt::format("({}) `{}`:L{}", to_string(symbol->kind), symbol->file_path,
                             symbol->span.start_row + 1);
    }
    std::string indent;
    // Depth 2 gives an indent of four blanks.
    for (uint64_t i = 0; i < entry.depth; ++i) indent += "  ";
    out += fmt::format("{}- `{}` {}\n", indent, entry.fqn.text, location);
  }
  if (listed < entries.size()) {
    out += fmt::format("- ... {} more not listed (the first {}); a smaller `depth` narrows it\n",
                       entries.size() - listed, listed);
  }
}

}  // namespace tools_navigation

ToolOutcome tool_get_impact_graph(const ToolContext& ctx, const Json& arguments) {
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  // Depth defaults to 2 and direction to "both". A missing symbol argument becomes the empty
  // string and goes to resolution as it is.
  return impact_graph(ctx, symbol, args::get_count(arguments, "depth").value_or(2),
                      args::get_string(arguments, "direction").value_or("both"));
}

ToolOutcome impact_graph(const ToolContext& ctx, const std::string& symbol, uint64_t depth,
                         const std::string& direction) {
  TW_TRY(resolved, ctx.resolve_symbol_choice(symbol));
  const std::string* fqn = &resolved.fqn;

  using tools_navigation::collect_directed_graph;
  using tools_navigation::format_graph_nodes;
  std::string out = fmt::format("## Impact Graph: `{}`\n\n", *fqn);
  if (const std::string note = name_resolution::choice_note(symbol, resolved); !note.empty()) {
    out += fmt::format("_{}_\n\n", note);
  }
  out += fmt::format("Depth: {}, Direction: {}\n\n", depth, direction);
  // Any direction other than these four spellings shows both sections, including "both" and
  // unknown words.
  const bool in_only = direction == "in" || direction == "incoming";
  const bool out_only = direction == "out" || direction == "outgoing";
  if (!out_only) {
    out += "### Incoming (depends on this)\n\n";
    format_graph_nodes(out, collect_directed_graph(ctx.graph(), *fqn, depth, true), ctx.symbols());
  }
  if (!in_only) {
    // The leading blank line separates this section from the incoming one, and is left out when
    // the incoming section was not printed.
    out += out_only ? "### Outgoing (this depends on)\n\n" : "\n### Outgoing (this depends on)\n\n";
    format_graph_nodes(out, collect_directed_graph(ctx.graph(), *fqn, depth, false), ctx.symbols());
  }
  const std::vector<FQN> changed{FQN{*fqn}};
  const impact::BlastRadius radius = impact::compute_blast_radius(ctx.graph(), changed, depth);
  // Counts of graph edges: calls the graph cannot see may add to them.
  const size_t callers = collect_directed_graph(ctx.graph(), *fqn, 1, true).size();
  // With no direct callers, the answer ends here: the radius's count is not printed, whatever
  // depth was asked.
  if (callers == 0) {
    // The radius holds the symbol itself alone: say so rather than count it as affected.
    out += fmt::format(
        "\n### Blast Radius\n\n**Nothing calls `{}`**: no other symbol is potentially affected "
        "by changes to it.\n\n_Only edges of the code graph are counted. {}, such as calls on "
        "values whose type is not known, are not edges: there may be callers._\n",
        *fqn, tools_navigation::kUnseenCalls);
    return out;
  }
  out += fmt::format(
      "\n### Blast Radius\n\n**at least {} symbols** potentially affected by changes to `{}` "
      "(at least {} direct {})\n\n_Only edges of the code graph are counted. {}, such as calls "
      "on values whose type is not known, are not edges: there may be more._\n",
      radius.total_affected, *fqn, callers, callers == 1 ? "caller" : "callers",
      tools_navigation::kUnseenCalls);
  return out;
}

}  // namespace tw::mcp
