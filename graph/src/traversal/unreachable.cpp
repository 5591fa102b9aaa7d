#include "tw/core/language.h"
#include "tw/core/test_path.h"
#include "tw/core/types.h"
#include "tw/graph/traversal.h"

#include <algorithm>
#include <string_view>

namespace tw::traversal {
namespace {

// Members of components with two or more nodes that no edge from outside reaches.
std::vector<uint8_t> dead_cycle_members(const Digraph& digraph) {
  std::vector<uint8_t> dead(digraph.node_count(), 0);
  std::vector<uint32_t> component(digraph.node_count(), kNoNode);
  const auto components = strongly_connected_components(digraph, 2);
  for (uint32_t i = 0; i < components.size(); ++i) {
    for (NodeId node : components[i]) component[node] = i;
  }
  for (uint32_t i = 0; i < components.size(); ++i) {
    bool alive = false;
    for (NodeId node : components[i]) {
      for (EdgeId edge : digraph.in_edges(node)) {
        if (component[digraph.source(edge)] != i) alive = true;
      }
    }
    if (!alive) {
      for (NodeId node : components[i]) dead[node] = 1;
    }
  }
  return dead;
}

// Whether a Rust signature carries a test attribute: a line before the header reading
// "#[test]" or "#[<path>::test]", with or without arguments ("#[tokio::test(flavor = ..)]").
bool has_test_attribute(std::string_view signature) {
  size_t at = 0;
  while (true) {
    const size_t end = signature.find('\n', at);
    if (end == std::string_view::npos) return false;  // the last line is the header
    std::string_view line = signature.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("#[") || !line.ends_with("]")) continue;
    line = line.substr(2, line.size() - 3);
    line = line.substr(0, line.find('('));
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line == "test" || line.ends_with("::test")) return true;
  }
}

// The runtime or the test harness calls these by name, so no edge ever reaches them.
bool called_by_convention(const Symbol& symbol) {
  const bool callable = symbol.kind == NodeKind::Function || symbol.kind == NodeKind::Method;
  if (callable && (symbol.name == "main" || symbol.name == "Main")) return true;
  switch (symbol.language) {
    case Language::Go:
      return symbol.kind == NodeKind::Function && symbol.name == "init";
    case Language::Rust:
      return callable && has_test_attribute(symbol.signature);
    case Language::Python:
      return symbol.name.size() > 4 && symbol.name.starts_with("__") && symbol.name.ends_with("__");
    case Language::TypeScript:
    case Language::JavaScript:
      return symbol.kind == NodeKind::Method && symbol.name == "constructor";
    default:
      return false;
  }
}

// Whether the unreachable node whose symbol is `info` (null for none) passes `request`'s filters
// and, with `code_only`, is code: a symbol that is neither a module nor an import nor called by
// convention.
bool listable(const Symbol* info, const UnreachableRequest& request, bool code_only) {
  if (code_only && (!info || info->kind == NodeKind::Module || info->kind == NodeKind::Import ||
                    called_by_convention(*info))) {
    return false;
  }
  if (request.kind && (!info || to_string(info->kind) != *request.kind)) return false;
  if (request.exclude_exported && info && info->is_exported) return false;
  if (request.exclude_tests && info && test_path::is_test_path(info->file_path)) return false;
  return true;
}

// The candidates with the table's symbol of each (null when there is none), in graph-node order,
// filtered by `request` and cut at its limit. With `code_only`, candidates without a symbol,
// modules, imports and symbols called by convention are skipped before the limit is tested.
std::vector<std::pair<std::string_view, const Symbol*>> unreachable(
    const CodeGraph& graph, const UnreachableRequest& request, const SymbolTable& symbols,
    bool code_only) {
  std::vector<std::pair<std::string_view, const Symbol*>> result;
  const Digraph& digraph = graph.digraph;
  if (digraph.node_count() == 0) return result;
  const std::vector<uint8_t> dead = dead_cycle_members(digraph);

  for (NodeId node = 0; node < digraph.node_count(); ++node) {
    if (!graph.is_indexed(node) || (digraph.in_degree(node) > 0 && !dead[node])) continue;
    if (graph.is_used_at_file_level(node)) continue;
    const std::string_view fqn = graph.fqn_of(node);
    const Symbol* info = symbols.find(fqn);
    if (!listable(info, request, code_only)) continue;
    result.emplace_back(fqn, info);
    if (result.size() >= request.limit) break;
  }
  return result;
}

}  // namespace

std::vector<FQN> find_unreachable_nodes(const CodeGraph& graph, const UnreachableRequest& request,
                                        const SymbolTable& symbols) {
  std::vector<FQN> result;
  for (const auto& [fqn, info] : unreachable(graph, request, symbols, false)) {
    result.emplace_back(fqn);
  }
  return result;
}

std::vector<const Symbol*> possible_dead_code(const SymbolTable& symbols, bool exclude_exported,
                                              bool exclude_tests) {
  const UnreachableRequest request{.exclude_exported = exclude_exported,
                                   .exclude_tests = exclude_tests};
  std::vector<const Symbol*> result;
  for (const Symbol& symbol : symbols.symbols()) {
    if (listable(&symbol, request, true)) result.push_back(&symbol);
  }
  return result;
}

uint64_t dead_code_lines(const Symbol& symbol) { return spanned_rows(symbol.span); }

bool by_line_count_desc(const Symbol* a, const Symbol* b) {
  return dead_code_lines(*a) > dead_code_lines(*b);
}

std::vector<const Symbol*> find_dead_code(const CodeGraph& graph, bool exclude_exported,
                                          bool exclude_tests, const SymbolTable& symbols,
                                          uint64_t candidates) {
  const UnreachableRequest request{
      .exclude_exported = exclude_exported, .exclude_tests = exclude_tests, .limit = candidates};
  std::vector<const Symbol*> result;
  for (const auto& [fqn, info] : unreachable(graph, request, symbols, true)) result.push_back(info);
  std::stable_sort(result.begin(), result.end(), by_line_count_desc);
  return result;
}

}  // namespace tw::traversal
