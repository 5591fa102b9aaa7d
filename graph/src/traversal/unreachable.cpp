#include "tw/core/language.h"
#include "tw/core/test_path.h"
#include "tw/core/text.h"
#include "tw/core/types.h"
#include "tw/graph/traversal.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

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

// Calls `take` with the inside of each attribute line of a Rust signature (the lines before the
// header: "#[inline]" gives "inline") until it returns true; whether one did.
template <class Take>
bool any_attribute(std::string_view signature, Take take) {
  size_t at = 0;
  while (true) {
    const size_t end = signature.find('\n', at);
    if (end == std::string_view::npos) return false;  // the last line is the header
    const std::string_view line = text::trim(signature.substr(at, end - at));
    at = end + 1;
    if (line.starts_with("#[") && line.ends_with("]") && take(line.substr(2, line.size() - 3))) {
      return true;
    }
  }
}

// Whether a Rust signature carries a test attribute: one whose path ends in "test", with or
// without arguments ("#[test]", "#[tokio::test(flavor = ..)]", "#[rstest]", "#[simd_test]").
bool has_test_attribute(std::string_view signature) {
  return any_attribute(signature, [](std::string_view inside) {
    return text::trim(inside.substr(0, inside.find('('))).ends_with("test");
  });
}

// Whether a Rust item is compiled for tests only: it, or a module around it, carries
// "#[cfg(test)]" (node extraction repeats a module's line on each item inside it).
bool in_test_build(const Symbol& symbol) {
  return symbol.language == Language::Rust &&
         any_attribute(symbol.signature, [](std::string_view inside) {
           return text::equals_without_blanks(inside, "cfg(test)");
         });
}

// Whether a C# method implements an interface's member explicitly ("int ICounter.Count()"): it
// is called through the interface alone, so no edge names it.
bool implements_explicitly(const Symbol& symbol) {
  if (symbol.kind != NodeKind::Method) return false;
  // The header follows the attribute lines ("[Pure]"); its parameters may span lines.
  std::string_view header = symbol.signature;
  while (text::trim_start(header).starts_with('[') && header.find('\n') != std::string_view::npos) {
    header = header.substr(header.find('\n') + 1);
  }
  header = text::trim(header.substr(0, header.find('(')));
  // A generic method's own type parameters ("IMapper<T>.Map<U>") end the name.
  if (header.ends_with('>')) {
    size_t depth = 0;
    for (size_t at = header.size(); at-- > 0;) {
      if (header[at] == '>') ++depth;
      if (header[at] == '<' && --depth == 0) {
        header = text::trim(header.substr(0, at));
        break;
      }
    }
  }
  return header.size() > symbol.name.size() && header.ends_with(symbol.name) &&
         header[header.size() - symbol.name.size() - 1] == '.';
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
    case Language::CSharp:
      return implements_explicitly(symbol);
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
  if (request.exclude_tests && info &&
      (test_path::is_test_path(info->file_path) || in_test_build(*info))) {
    return false;
  }
  return true;
}

// Whether a member is in use for its type: an edge from outside the type reaches it, top-level
// code uses it, or it is an entry point or an explicit interface implementation. Calls between
// the members of an unused type do not make it used.
bool member_used(const CodeGraph& graph, NodeId node, std::string_view type,
                 const std::vector<uint8_t>& dead, const SymbolTable& symbols) {
  if (graph.is_used_at_file_level(node)) return true;
  for (EdgeId edge : graph.digraph.in_edges(node)) {
    const NodeId from = graph.digraph.source(edge);
    if (dead[from]) continue;
    const std::string_view source = graph.fqn_of(from);
    const bool inside = source.starts_with(type) &&
                        (source.size() == type.size() || source.substr(type.size(), 2) == "::");
    if (!inside) return true;
  }
  const Symbol* info = symbols.find(graph.fqn_of(node));
  if (info == nullptr || (info->kind != NodeKind::Function && info->kind != NodeKind::Method)) {
    return false;
  }
  return info->name == "main" || info->name == "Main" || implements_explicitly(*info);
}

// The unreached types (classes, structs, interfaces, traits, enums) that a member in use keeps:
// a static class whose extension methods are called, a class only its members' callers name.
template <class Unreached>
std::unordered_set<std::string_view> types_with_used_members(const CodeGraph& graph,
                                                             const SymbolTable& symbols,
                                                             const std::vector<uint8_t>& dead,
                                                             Unreached unreached) {
  std::unordered_set<std::string_view> types;
  for (NodeId node = 0; node < graph.node_count(); ++node) {
    if (!unreached(node)) continue;
    const Symbol* info = symbols.find(graph.fqn_of(node));
    if (info != nullptr && holds_members(info->kind)) types.insert(graph.fqn_of(node));
  }
  std::unordered_set<std::string_view> used;
  if (types.empty()) return used;
  for (NodeId node = 0; node < graph.node_count(); ++node) {
    const std::string_view fqn = graph.fqn_of(node);
    // Each type the member lies in, innermost first.
    for (size_t cut = fqn.rfind("::"); cut != std::string_view::npos && cut > 0;
         cut = fqn.rfind("::", cut - 1)) {
      const std::string_view type = fqn.substr(0, cut);
      if (!types.contains(type) || used.contains(type)) continue;
      if (member_used(graph, node, type, dead, symbols)) used.insert(type);
    }
  }
  return used;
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
  const auto unreached = [&](NodeId node) {
    return graph.is_indexed(node) && (digraph.in_degree(node) == 0 || dead[node]) &&
           !graph.is_used_at_file_level(node);
  };
  const std::unordered_set<std::string_view> used_types =
      types_with_used_members(graph, symbols, dead, unreached);

  for (NodeId node = 0; node < digraph.node_count(); ++node) {
    if (!unreached(node)) continue;
    const std::string_view fqn = graph.fqn_of(node);
    if (used_types.contains(fqn)) continue;
    const Symbol* info = symbols.find(fqn);
    if (!listable(info, request, code_only)) continue;
    result.emplace_back(fqn, info);
    if (result.size() >= request.limit) break;
  }
  return result;
}

}  // namespace

bool holds_members(NodeKind kind) {
  return kind == NodeKind::Class || kind == NodeKind::Struct || kind == NodeKind::Interface ||
         kind == NodeKind::Trait || kind == NodeKind::Enum;
}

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
