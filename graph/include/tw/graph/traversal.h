// Walks over the graph: shortest call paths between two symbols, and dead-code candidates
// (symbols nothing refers to, and groups that refer only to each other). Read the graph only.
#pragma once

#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tw::traversal {

/// The most queue entries `find_path` expands before it stops.
inline constexpr size_t kMaxNodesVisited = 10000;

/// Call paths from `from` to `to` along edges, shortest first, at most 5 with `find_all` and 1
/// without, each at most `max_depth` + 1 edges long and without a symbol twice. Hitting the
/// expansion cap logs one WARN line and returns the paths found so far.
std::vector<std::vector<FQN>> find_path(const CodeGraph& graph, std::string_view from,
                                        std::string_view to, uint64_t max_depth, bool find_all);

struct UnreachableRequest {
  /// Keep only candidates whose node kind is stored as this word.
  std::optional<std::string_view> kind = std::nullopt;
  /// Skip candidates whose node is exported.
  bool exclude_exported = false;
  /// Skip candidates whose file path contains "test" or "spec" (case matters), and Rust items
  /// compiled for tests only.
  bool exclude_tests = false;
  /// Stop once the result holds this many entries (tested after each append, so at least one).
  uint64_t limit = 0;
};

/// FQNs without an incoming edge, or in a dead cycle (a component of two or more members with no
/// edge from outside), each once, in graph-node order; details come from the symbol `symbols`
/// finds for that FQN. Candidates the table does not hold fail any kind filter.
std::vector<FQN> find_unreachable_nodes(const CodeGraph& graph, const UnreachableRequest& request,
                                        const SymbolTable& symbols);

/// Whether symbols of this kind hold members named under their FQN ("Type::member"): classes,
/// structs, interfaces, traits and enums.
bool holds_members(NodeKind kind);

/// A dead-code symbol's line count: end row minus start row plus one; 1 when the end lies before
/// the start.
uint64_t dead_code_lines(const Symbol& symbol);

/// The order of dead-code listings: more lines first (callers sort stably).
bool by_line_count_desc(const Symbol* a, const Symbol* b);

/// The dead-code listing of the dead-code tool, the audit and the `dead-code` command: the
/// unreachable candidates (no kind filter) that have a symbol which is neither a module nor an
/// import nor called by convention, taken in graph-node order until `candidates` of them are
/// kept (at least one, as for `find_unreachable_nodes`), then sorted stably by
/// `by_line_count_desc`. Called by convention: a function or method named "main" or "Main" in any
/// language, Go's function "init", a Rust function or method with a test attribute ("#[test]",
/// "#[tokio::test]", "#[rstest]": any attribute whose path ends in "test"), a C# explicit
/// interface implementation ("int ICounter.Count()"), any Python name "__x__" and a JavaScript
/// or TypeScript method "constructor". Modules, imports, these and FQNs without a symbol are
/// dropped before the cut, so they never crowd out dead functions. The results point into
/// `symbols`. Here as in `find_unreachable_nodes`, a type (class, struct, interface, trait, enum)
/// is no candidate while a member of it ("Type::member") is used from outside it, is an entry
/// point or implements an interface explicitly; and exclude-tests also skips Rust items compiled
/// for tests only ("#[cfg(test)]" among their attribute lines).
std::vector<const Symbol*> find_dead_code(const CodeGraph& graph, bool exclude_exported,
                                          bool exclude_tests, const SymbolTable& symbols,
                                          uint64_t candidates);

/// Every symbol of `symbols` that `find_dead_code` with these filters could list, whatever the
/// graph: those it lists are among them. In table order; the results point into `symbols`.
std::vector<const Symbol*> possible_dead_code(const SymbolTable& symbols, bool exclude_exported,
                                              bool exclude_tests);

}  // namespace tw::traversal
