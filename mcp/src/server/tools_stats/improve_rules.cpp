// `improve_rules`: how often each configured cross-layer binding matches in the indexed files,
// and naming conventions and entry points the rules lack. Changes nothing.
#include "server/tools_stats/improve_rules.h"

#include "tw/core/config.h"
#include "tw/core/rules.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/parser/binding_edges.h"
#include "tw/parser/parse_budget.h"

#include "server/tools_stats/counts.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <span>
#include <tbb/parallel_for.h>
#include <vector>

namespace tw::mcp {
namespace {

// One configured binding with its own compiled pattern (null when it does not compile) and its
// count over the files.
struct BindingCheck {
  CompiledBinding compiled;
  size_t matches = 0;
  size_t files_cut_short = 0;
};

// Each binding's count in one file.
using FileCounts = std::vector<edge_extractor::MatchCount>;

// The counts of every binding in one file, read through the file-access layer; none when it
// cannot be read. The bindings share the file's matching time budget and each is capped as the
// binding edges are.
FileCounts count_in_file(const safe_file::Root& root, std::string_view path, uint64_t max_file_size,
                         const std::vector<BindingCheck>& checks) {
  const auto content = safe_file::read_text(root, path, max_file_size);
  if (!content) return {};
  edge_extractor::BindingLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + kParseBudget;
  FileCounts counts(checks.size());
  for (size_t i = 0; i < checks.size(); ++i) {
    if (checks[i].compiled.regex == nullptr) continue;
    counts[i] = edge_extractor::count_binding_matches(*content, checks[i].compiled, limits);
  }
  return counts;
}

// Counts every binding in every file, each file read once. Files are read and matched in
// parallel, each worker writing only its own file's counts; the sums are taken in path order.
void count_matches(const std::filesystem::path& root, uint64_t max_file_size,
                   std::span<const std::string_view> paths, std::vector<BindingCheck>& checks) {
  auto opened = safe_file::Root::open(root);
  if (!opened) return;
  std::vector<FileCounts> per_file(paths.size());
  tbb::parallel_for(size_t{0}, paths.size(), [&](size_t i) {
    per_file[i] = count_in_file(*opened, paths[i], max_file_size, checks);
  });
  for (const FileCounts& counts : per_file) {
    for (size_t i = 0; i < counts.size(); ++i) {
      checks[i].matches += counts[i].matches;
      if (counts[i].cut_short) ++checks[i].files_cut_short;
    }
  }
}

std::string binding_lines(const std::vector<CrossLayerBinding>& bindings,
                          const SymbolTable& symbols, const std::filesystem::path& root,
                          uint64_t max_file_size) {
  // Each binding is compiled on its own, so that one bad pattern shifts no count onto another.
  std::vector<BindingCheck> checks;
  for (const CrossLayerBinding& binding : bindings) {
    checks.push_back({CompiledBinding{rules::compile_binding_pattern(binding.pattern),
                                      binding.target_fqn, binding.edge_kind, binding.name}});
  }
  // The files that hold a symbol, in path order.
  count_matches(root, max_file_size, symbols.file_paths(), checks);
  std::string out = "## Existing Bindings Validation\n\n";
  for (const BindingCheck& check : checks) {
    const std::string name = text::to_valid_utf8(check.compiled.name);
    if (check.compiled.regex == nullptr) {
      out += fmt::format("- Binding '{}': invalid pattern\n", name);
      continue;
    }
    out += fmt::format("- **{}**: {} matches {}", name, check.matches,
                       check.matches > 0 ? "✓" : "✗ (no matches — consider removing)");
    if (check.files_cut_short > 0) {
      out += fmt::format(" (count cut short in {} files)", check.files_cut_short);
    }
    out += "\n";
  }
  return out + "\n";
}

std::string convention_lines(std::span<const Symbol> nodes,
                             const std::vector<NamingConvention>& conventions) {
  std::map<std::string, uint64_t> suffixes;
  for (const Symbol& node : nodes) {
    if (node.kind != NodeKind::Class && node.kind != NodeKind::Struct) continue;
    auto suffix = extract_pascal_suffix(node.name);
    if (suffix && suffix->size() > 3) ++suffixes[std::move(*suffix)];
  }
  std::string out;
  for (const auto& entry : stats::by_count(suffixes)) {
    const auto& suffix = entry.first;
    const auto count = entry.second;
    if (count < 3) break;
    const bool covered =
        std::any_of(conventions.begin(), conventions.end(), [&](const NamingConvention& rule) {
          return rule.pattern.find(suffix) != std::string::npos;
        });
    if (covered) continue;
    out += fmt::format("- Convention: `*{}` found {} times — consider adding a convention rule\n",
                       suffix, count);
  }
  return out;
}

std::string entry_point_lines(std::span<const Symbol> nodes, const CodeGraph& graph,
                              const std::vector<EntryPoint>& entry_points) {
  std::vector<std::pair<std::string_view, double>> ranked;
  for (const Symbol& node : nodes) {
    const auto id = graph.node_index(node.fqn);
    if (id && *id < graph.pagerank.size()) ranked.emplace_back(node.name, graph.pagerank[*id]);
  }
  const size_t top = std::min<size_t>(ranked.size(), 5);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(top), ranked.end(),
                    [](const auto& a, const auto& b) {
                      if (a.second != b.second) return a.second > b.second;
                      return a.first < b.first;
                    });
  std::string out;
  for (size_t i = 0; i < top; ++i) {
    const auto& name = ranked[i].first;
    const auto& score = ranked[i].second;
    const bool listed = std::any_of(entry_points.begin(), entry_points.end(),
                                    [&](const EntryPoint& entry) { return entry.symbol == name; });
    if (listed) continue;
    out += fmt::format(
        "- Entry point: `{}` (PageRank: {}) — high centrality but not in entry_points\n",
        text::to_valid_utf8(name), cli::report::fixed(score, 4));
  }
  return out;
}

}  // namespace

std::optional<std::string> extract_pascal_suffix(std::string_view name) {
  if (name.empty()) return std::nullopt;
  size_t word_start = 0;
  for (size_t pos = 0; pos < name.size();) {
    const size_t start = pos;
    if (text::is_uppercase(text::next_scalar(name, pos)) && start != word_start) {
      word_start = start;
    }
  }
  return text::to_valid_utf8(name.substr(word_start));
}

ToolOutcome tool_improve_rules(const ToolContext& ctx, const Json& /*arguments*/) {
  const std::span<const Symbol> nodes = ctx.symbols().symbols();
  const ProjectRules& rules = ctx.config().rules;
  std::string out = "# Rules Analysis\n\n";
  if (!rules.bindings.empty()) {
    out += binding_lines(rules.bindings, ctx.symbols(), ctx.root(), ctx.config().max_file_size);
  }
  out += "## Suggested Improvements\n\n";
  out += convention_lines(nodes, rules.conventions);
  out += entry_point_lines(nodes, ctx.graph(), rules.entry_points);
  return out;
}

}  // namespace tw::mcp
