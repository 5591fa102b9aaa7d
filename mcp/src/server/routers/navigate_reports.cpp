/*
 * Builds the two Markdown reports of the `navigate` tool by appending one section after another to
 * a single string. `onboarding_report` gives three levels: entry points (the configured ones, else
 * exported symbols with common entry names), then the configured layers with file counts or else
 * the ten largest two-component directories, then the fifteen largest three-component directories.
 * `audit_report` gives totals, then smells, dead code, duplication, cycles and tribal risks, each
 * from its own analysis, then the layer chain. Each section helper writes "None detected." or
 * nothing when its analysis is empty. The cycles are computed once and feed both their own section
 * and the layer warning.
 */
#include "server/routers/navigate_reports.h"

#include "tw/core/rules.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/duplication.h"
#include "tw/search/smells.h"

#include "server/tools_stats/tribal_knowledge.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <span>
#include <string_view>

namespace tw::mcp::navigate {
namespace {

// The first `parts` components of a path joined by "/" (the whole path when it has fewer).
std::string_view leading_components(std::string_view path, size_t parts) {
  // Each pass searches from just past the previous slash. For "src/server/a.cpp" and two parts,
  // the first pass finds 3 and the second finds 10, which yields "src/server". With three parts
  // the third search fails, so the whole path, file name included, is returned.
  size_t end = 0;
  for (size_t i = 0; i < parts; ++i) {
    end = path.find('/', i == 0 ? 0 : end + 1);
    if (end == std::string_view::npos) return path;
  }
  return path.substr(0, end);
}

// `complexity` is a running sum used to average per group; `core_architecture` fills only `nodes`.
struct Group {
  uint64_t nodes = 0;
  uint64_t complexity = 0;
};

// The groups, most nodes first, equal counts by key (the map's order), at most `limit`.
std::vector<std::pair<std::string_view, Group>> largest(
    const std::map<std::string_view, Group>& groups, size_t limit) {
  // The copy keeps the map's key order, and the stable sort keeps that order among equal counts.
  // So {"a": 3, "b": 5, "c": 3} ranks b, a, c.
  std::vector<std::pair<std::string_view, Group>> ranked(groups.begin(), groups.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second.nodes > b.second.nodes; });
  if (ranked.size() > limit) ranked.resize(limit);
  return ranked;
}

// With no configured entry points, every exported symbol whose name exactly equals one of the six
// names is listed, possibly none. The match is case-sensitive, which is why both spellings appear.
void entry_points(std::string& out, const ProjectRules& rules, std::span<const Symbol> symbols) {
  if (rules.entry_points.empty()) {
    for (const Symbol& node : symbols) {
      static constexpr std::string_view kNames[] = {"app",  "App",    "main",
                                                    "Main", "server", "index"};
      if (!node.is_exported ||
          std::find(std::begin(kNames), std::end(kNames), node.name) == std::end(kNames)) {
        continue;
      }
      out += fmt::format("• `{}` — {} ({}:L{})\n", node.fqn, to_string(node.kind), node.file_path,
                         node.span.start_row);
    }
    return;
  }
  // Each configured entry is matched to the first symbol in table order whose name equals its text
  // or whose FQN merely contains it.
  for (const EntryPoint& entry : rules.entry_points) {
    const std::string layer = entry.layer ? fmt::format(" [{}]", *entry.layer) : std::string();
    const std::string description = entry.description.value_or("");
    const auto match = std::find_if(symbols.begin(), symbols.end(), [&entry](const Symbol& node) {
      return node.name == entry.symbol || node.fqn.find(entry.symbol) != std::string_view::npos;
    });
    // An entry with no matching symbol is still listed, only without a file and row.
    if (match == symbols.end()) {
      out += fmt::format("• `{}`{} — {}\n", entry.symbol, layer, description);
    } else {
      out += fmt::format("• `{}`{} — {} ({}:L{})\n", entry.symbol, layer, description,
                         match->file_path, match->span.start_row);
    }
  }
}

// How many of the files each layer claims; a file counts for every layer with a matching glob.
std::vector<size_t> files_per_layer(const CompiledLayers& layers, const SymbolTable& symbols) {
  // One counter per compiled layer name. A file matching two layers adds one to each.
  std::vector<size_t> counts(layers.names.size(), 0);
  for (std::string_view path : symbols.file_paths()) {
    const std::vector<bool> matched = layers.layers_matching(path);
    for (size_t i = 0; i < matched.size(); ++i) counts[i] += matched[i] ? 1 : 0;
  }
  return counts;
}

void core_architecture(std::string& out, const ProjectRules& rules, const CompiledLayers& layers,
                       const SymbolTable& symbols) {
  if (!rules.layers.empty()) {
    const std::vector<size_t> files = files_per_layer(layers, symbols);
    for (size_t i = 0; i < rules.layers.size(); ++i) {
      const Layer& layer = rules.layers[i];
      out += fmt::format("• **{}** — {} ({} files)\n", layer.name, layer.description.value_or(""),
                         i < files.size() ? files[i] : 0);
    }
    return;
  }
  // With no layers configured, symbols are grouped by their first two path components and only the
  // ten largest groups are shown.
  std::map<std::string_view, Group> groups;
  for (const Symbol& node : symbols.symbols()) {
    ++groups[leading_components(node.file_path, 2)].nodes;
  }
  for (const auto& [key, group] : largest(groups, 10)) {
    out += fmt::format("• `{}/` — {} symbols\n", key, group.nodes);
  }
}

void domain_modules(std::string& out, std::span<const Symbol> symbols) {
  std::map<std::string_view, Group> groups;
  for (const Symbol& node : symbols) {
    // Imports are left out of both the symbol count and the complexity sum.
    if (node.kind == NodeKind::Import) continue;
    Group& group = groups[leading_components(node.file_path, 3)];
    ++group.nodes;
    group.complexity += node.complexity;
  }
  for (const auto& [key, group] : largest(groups, 15)) {
    // Every group holds at least one symbol, so the division is defined. It is an integer
    // division: a total of 7 over 2 symbols shows 3.
    out += fmt::format("• `{}/` — {} symbols, avg complexity: {}\n", key, group.nodes,
                       group.complexity / group.nodes);
  }
}

// Only ASCII letters are changed; any other byte is kept as is.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void smells_section(std::string& out, std::span<const Symbol> symbols) {
  const std::vector<smells::CodeSmell> found = smells::detect_smells(symbols);
  if (found.empty()) {
    out += "## Code Smells\nNone detected.\n\n";
    return;
  }
  out += fmt::format("## Code Smells ({} found)\n", found.size());
  // At most ten smells are printed; the rest are only counted.
  for (size_t i = 0; i < found.size() && i < 10; ++i) {
    out += fmt::format("- [{}] {} -- {} ({}:L{})\n", upper(found[i].severity), found[i].kind,
                       found[i].message, found[i].file_path, found[i].line);
  }
  if (found.size() > 10) out += fmt::format("... and {} more\n", found.size() - 10);
  out += "\n";
}

// The first of `dead` (the longest), then how many of the `total` are left out.
void dead_code_section(std::string& out, std::span<const Symbol* const> dead, uint64_t total) {
  if (dead.empty()) {
    out += "## Dead Code\nNone detected.\n\n";
    return;
  }
  // Raising `total` to at least the number listed keeps "total - shown" from going below zero.
  // With 20 listed and 35 in all, ten are shown, followed by "... and 25 more".
  total = std::max<uint64_t>(total, dead.size());
  out += fmt::format("## Dead Code ({} unreferenced symbols)\n", total);
  size_t shown = 0;
  for (; shown < dead.size() && shown < 10; ++shown) {
    out += fmt::format("- {} ({}, {}L) -- {}\n", dead[shown]->name, to_string(dead[shown]->kind),
                       dead[shown]->line_count, dead[shown]->file_path);
  }
  if (total > shown) out += fmt::format("... and {} more\n", total - shown);
  out += "\n";
}

void duplication_section(std::string& out, std::span<const Symbol> symbols) {
  // The header counts the groups and members across all groups, but only the first five groups are
  // listed. A similarity of 1.0 or more is labelled EXACT.
  const auto groups = duplication::find_duplicates(symbols, 10, 0.8);
  if (groups.empty()) {
    out += "## Duplications\nNone detected.\n\n";
    return;
  }
  size_t members = 0;
  for (const auto& group : groups) members += group.members.size();
  out += fmt::format("## Duplications ({} groups, {} functions)\n", groups.size(), members);
  for (size_t i = 0; i < groups.size() && i < 5; ++i) {
    out +=
        fmt::format("- [{}] {} ({} members)\n", groups[i].similarity >= 1.0 ? "EXACT" : "SIMILAR",
                    groups[i].representative, groups[i].members.size());
  }
  out += "\n";
}

void cycles_section(std::string& out, const std::vector<std::vector<FQN>>& cycles) {
  if (cycles.empty()) {
    out += "## Dependency Cycles\nNone detected.\n\n";
    return;
  }
  out += fmt::format("## Dependency Cycles ({} found)\n", cycles.size());
  // Only the first three cycles are shown, each by its first three nodes. The trailing " -> ..."
  // is printed even when a cycle has three nodes or fewer.
  for (size_t i = 0; i < cycles.size() && i < 3; ++i) {
    std::string head;
    for (size_t k = 0; k < cycles[i].size() && k < 3; ++k) {
      if (k > 0) head += " -> ";
      head += cycles[i][k].text;
    }
    out += fmt::format("- {} nodes: {} -> ...\n", cycles[i].size(), head);
  }
  out += "\n";
}

// Complex or long functions and methods with little documentation, riskiest first (stable).
void tribal_section(std::string& out, std::span<const Symbol> symbols) {
  const std::vector<TribalRisk> risks = rank_tribal_risks(symbols);
  if (risks.empty()) return;
  // The header names how many are shown, up to five, not how many risks were found.
  const size_t shown = std::min<size_t>(risks.size(), 5);
  out += fmt::format("## Tribal Knowledge Risks (top {})\n", shown);
  for (size_t i = 0; i < shown; ++i) {
    const TribalRisk& risk = risks[i];
    const std::string_view label = tribal_risk_level(risk.score);
    out +=
        fmt::format("- [{}] {} (C:{}, {}L, {} doc words) -- {}\n", label, risk.node->fqn,
                    risk.node->complexity, risk.node->line_count, risk.words, risk.node->file_path);
  }
  out += "\n";
}

}  // namespace

std::string onboarding_report(const ProjectRules& rules, const CompiledLayers& layers,
                              const SymbolTable& symbols) {
  // The project description becomes the title when it is set.
  std::string out = rules.description ? fmt::format("# Onboarding: {}\n\n", *rules.description)
                                      : std::string("# Onboarding Path\n\n");
  out += "## Level 1 — Entry Points (start here)\n\n";
  entry_points(out, rules, symbols.symbols());
  out += "\n## Level 2 — Core Architecture\n\n";
  core_architecture(out, rules, layers, symbols);
  out += "\n## Level 3 — Domain Modules (explore by need)\n\n";
  domain_modules(out, symbols.symbols());
  return out;
}

std::string audit_report(const ProjectRules& rules, const SymbolTable& symbols,
                         const CodeGraph& graph, uint64_t file_count,
                         std::span<const Symbol* const> dead, uint64_t dead_total) {
  std::string out = "# Code Audit Report\n\n";
  // The symbol count is the graph's node count, not the size of the symbol table.
  out += fmt::format("## Overview\n{} files, {} symbols, {} edges\n\n", file_count,
                     graph.digraph.node_count(), graph.digraph.edge_count());
  smells_section(out, symbols.symbols());
  dead_code_section(out, dead, dead_total);
  duplication_section(out, symbols.symbols());
  // Kept in a local so that the architecture warning below reports the same cycles as the section.
  const std::vector<std::vector<FQN>> cycles = graph.find_cycles();
  cycles_section(out, cycles);
  tribal_section(out, symbols.symbols());
  // The architecture section appears only when layers are configured, with their names joined in
  // configured order.
  if (!rules.layers.empty()) {
    std::string names;
    for (const Layer& layer : rules.layers) {
      if (!names.empty()) names += " -> ";
      names += layer.name;
    }
    out += fmt::format("## Architecture\n{} layers defined: {}\n", rules.layers.size(), names);
    if (!cycles.empty()) {
      out += fmt::format("WARNING: {} dependency cycles detected\n", cycles.size());
    }
    out += "\n";
  }
  return out;
}

}  // namespace tw::mcp::navigate
