// Related symbols: the symbols within two hops of a symbol in the code graph (edges followed both
// ways) and the other symbols of its file, scored by graph proximity, likeness of the short names
// and structure (same file, shared callers), each with the reasons of its score. Pure over the
// borrowed graph and symbol table; returns owned records; any thread.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::related {

struct RelatedResult {
  std::string fqn;
  /// The symbol's name; without a symbol, the FQN's text after its last "::".
  std::string name;
  /// The stored word of the symbol's kind; "unknown" without a symbol.
  std::string kind;
  /// Empty without a symbol.
  std::string file_path;
  /// "proximity=1.00", "name_similarity=0.50", "same_file", "shared_callers=2", each only when
  /// it applies, in this order.
  std::vector<std::string> reasons;
  /// Above 0.05.
  double score = 0.0;
  friend bool operator==(const RelatedResult&, const RelatedResult&) = default;
};

/// The most nodes the proximity search visits, the symbol included.
inline constexpr size_t kMaxVisited = 5000;

/// Likeness of two short names, lowercased: 1.0 when equal, else the longer of the common prefix
/// and the common suffix over the longer name, in characters.
double name_similarity(std::string_view a, std::string_view b);

/// Symbols related to `symbol` (an FQN, looked up exactly), best first, equal scores by FQN, at
/// most `limit`. `symbols` (the repository's) gives each result's details, its `find` of the FQN
/// counting. Empty when neither the graph nor the table knows the symbol.
std::vector<RelatedResult> find_related(std::string_view symbol, const CodeGraph& graph,
                                        const SymbolTable& symbols, size_t limit);

}  // namespace tw::related
