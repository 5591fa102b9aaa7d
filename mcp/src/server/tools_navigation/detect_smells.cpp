/*
 * Runs smell detection over every symbol in the table and renders the findings as markdown, with
 * one section per kind. Findings are grouped in a map keyed by kind, which holds pointers into the
 * result vector. The sections are then ordered by size, and each lists at most five smells.
 */
#include "tw/mcp/tool_handlers.h"
#include "tw/search/smells.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <vector>

namespace tw::mcp {

ToolOutcome tool_detect_smells(const ToolContext& ctx, const Json& /*arguments*/) {
  const std::vector<smells::CodeSmell> found = smells::detect_smells(ctx.symbols().symbols());
  if (found.empty()) return std::string("No code smells detected.");

  // The keys are string_views into each smell's kind and the values point into found, so both stay
  // valid only while found is left unchanged below.
  std::map<std::string_view, std::vector<const smells::CodeSmell*>> by_kind;
  for (const smells::CodeSmell& smell : found) by_kind[smell.kind].push_back(&smell);
  // Sections by number of smells, largest first, then by kind.
  std::vector<const decltype(by_kind)::value_type*> sections;
  for (const auto& section : by_kind) sections.push_back(&section);
  // stable_sort keeps ties in the map's key order. For example, sizes {a:2, b:5, c:2} give the
  // order b, a, c.
  std::stable_sort(sections.begin(), sections.end(), [](const auto* a, const auto* b) {
    return a->second.size() > b->second.size();
  });

  constexpr size_t kShown = 5;
  std::string out = fmt::format("Found {} code smells:\n\n", found.size());
  for (const auto* section : sections) {
    const auto& smells = section->second;
    out += fmt::format("### {} ({} found)\n", section->first, smells.size());
    for (size_t i = 0; i < smells.size() && i < kShown; ++i) {
      out += fmt::format("  {} — {} ({}:L{})\n", smells[i]->fqn, smells[i]->message,
                         smells[i]->file_path, smells[i]->line);
    }
    // A section of 8 smells lists five and then says "... and 3 more".
    if (smells.size() > kShown) out += fmt::format("  ... and {} more\n", smells.size() - kShown);
    out += "\n";
  }
  return out;
}

}  // namespace tw::mcp
