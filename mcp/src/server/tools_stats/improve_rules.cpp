// `improve_rules`: how often each configured cross-layer binding matches in the indexed files,
// and naming conventions and entry points the rules lack. Changes nothing.
#include "server/tools_stats/improve_rules.h"

#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/mcp/report.h"
#include "tw/mcp/server.h"
#include "tw/parser/binding_edges.h"
#include "tw/parser/parse_budget.h"

#include "server/tools_stats/counts.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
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

// The distinct paths of the nodes' files, in node order.
std::vector<std::string> node_files(const std::vector<CodeNode>& nodes) {
  std::vector<std::string> paths;
  std::set<std::string_view> seen;
  for (const CodeNode& node : nodes) {
    if (seen.insert(node.file_path).second) paths.push_back(node.file_path);
  }
  return paths;
}

// Counts every binding in every file. Each file is read once through the file-access layer; one
// that cannot be read is skipped. The bindings of one file share its matching time budget and
// each is capped as the binding edges are.
void count_matches(const std::filesystem::path& root, uint64_t max_file_size,
                   const std::vector<std::string>& paths, std::vector<BindingCheck>& checks) {
  auto opened = safe_file::Root::open(root);
  if (!opened) return;
  for (const std::string& path : paths) {
    const auto content = safe_file::read_text(*opened, path, max_file_size);
    if (!content) continue;
    edge_extractor::BindingLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + kParseBudget;
    for (BindingCheck& check : checks) {
      if (check.compiled.regex == nullptr) continue;
      const auto count = edge_extractor::count_binding_matches(*content, check.compiled, limits);
      check.matches += count.matches;
      if (count.cut_short) ++check.files_cut_short;
    }
  }
}

std::string binding_lines(const std::vector<CrossLayerBinding>& bindings,
                          const std::vector<CodeNode>& nodes, const std::filesystem::path& root,
                          uint64_t max_file_size) {
  // Each binding is compiled on its own, so that one bad pattern shifts no count onto another.
  std::vector<BindingCheck> checks;
  for (const CrossLayerBinding& binding : bindings) {
    checks.push_back({CompiledBinding{regex::compile(binding.pattern), binding.target_fqn,
                                      binding.edge_kind, binding.name}});
  }
  count_matches(root, max_file_size, node_files(nodes), checks);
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

std::string convention_lines(const std::vector<CodeNode>& nodes,
                             const std::vector<NamingConvention>& conventions) {
  std::map<std::string, uint64_t> suffixes;
  for (const CodeNode& node : nodes) {
    if (node.kind != NodeKind::Class && node.kind != NodeKind::Struct) continue;
    auto suffix = extract_pascal_suffix(node.name);
    if (suffix && suffix->size() > 3) ++suffixes[std::move(*suffix)];
  }
  std::string out;
  for (const auto& [suffix, count] : stats::by_count(suffixes)) {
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

std::string entry_point_lines(const std::vector<CodeNode>& nodes, const CodeGraph& graph,
                              const std::vector<EntryPoint>& entry_points) {
  std::vector<std::pair<std::string_view, double>> ranked;
  for (const CodeNode& node : nodes) {
    const auto id = graph.node_index(node.fqn.text);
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
    const auto& [name, score] = ranked[i];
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

ToolOutcome McpServer::tool_improve_rules(const Json& /*arguments*/) {
  const auto nodes = db_.get_all_nodes(repo_id_);
  if (!nodes) return fail(to_string(nodes.error()));
  const ProjectRules& rules = config_.rules;
  std::string out = "# Rules Analysis\n\n";
  if (!rules.bindings.empty()) {
    out += binding_lines(rules.bindings, *nodes, root_, config_.max_file_size);
  }
  out += "## Suggested Improvements\n\n";
  out += convention_lines(*nodes, rules.conventions);
  out += entry_point_lines(*nodes, graph_, rules.entry_points);
  return out;
}

}  // namespace tw::mcp
