// Structural pattern queries: a phrase in plain words ("exported async functions with more than
// 3 params", several joined by " or ") becomes a set of tests over symbols, and the symbols that
// pass all of them come back in table order. Keywords are found by substring search in the
// lowercased phrase; other words are ignored. Pure over the borrowed symbol table and graph;
// results point into the table; any thread.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::patterns {

/// One phrase compiled. A node matches when it passes every test that is set; a query with no
/// test set matches nothing.
struct PhraseQuery {
  /// Its lowercased return type contains this text (a node without one never matches).
  std::optional<std::string> returning = std::nullopt;
  /// It is the source of an implements edge whose lowercased target contains this text.
  std::optional<std::string> implementing = std::nullopt;
  /// It is the source of an inherits edge whose lowercased target contains this text.
  std::optional<std::string> extending = std::nullopt;
  /// It has more parameters than this.
  std::optional<uint64_t> more_params_than = std::nullopt;
  bool exported = false;
  /// Its lowercased file path contains this text.
  std::optional<std::string> in_file = std::nullopt;
  /// Its lowercased signature contains "async".
  bool async = false;
  bool documented = false;
  /// No edge of the graph leads into it.
  bool unused = false;
  /// It spans more than 50 rows.
  bool large = false;
  /// Kinds it must have (two different ones match nothing).
  std::vector<NodeKind> kinds = {};

  bool has_tests() const;
  friend bool operator==(const PhraseQuery&, const PhraseQuery&) = default;
};

/// The tests of one phrase (lowercased here; " or " is not split).
PhraseQuery compile_phrase(std::string_view phrase);

/// The clause after the first occurrence of `keyword`, cut before the first clause marker that
/// occurs in it (markers tried in a fixed order); untrimmed. None without the keyword.
std::optional<std::string> extract_after(std::string_view text, std::string_view keyword);

/// The ASCII digits at the very start of `text`; none when there are none or they overflow.
std::optional<uint64_t> extract_number(std::string_view text);

/// Whether a search query reads as a pattern query rather than a symbol name: it holds one of the
/// pattern phrases ("returning ", "exported ", "unused ", "large " ...) in any case. Bare kind
/// words ("struct" in getConstructor, "enum" in enumerate) do not count.
bool looks_like_pattern(std::string_view query);

/// Symbols of the phrases joined by " or ": each phrase's matches in table order (at most
/// `limit` each), the phrases in order, each fqn once, at most `limit` in all. The table's
/// relation rows are read only for implements and inherits tests.
std::vector<const Symbol*> execute_pattern(std::string_view pattern, const SymbolTable& symbols,
                                           const CodeGraph& graph, size_t limit);

/// One phrase, without splitting at " or ".
std::vector<const Symbol*> execute_single_pattern(std::string_view phrase,
                                                  const SymbolTable& symbols,
                                                  const CodeGraph& graph, size_t limit);

}  // namespace tw::patterns
