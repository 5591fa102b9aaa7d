// The rule that turns a symbol text typed by an agent or a person into one FQN of the graph,
// shared by the server's tools and the console's commands so both pick the same symbols, and the
// line that names the other symbols a text could stand for. Pure functions over the graph and
// the symbol table; any thread.
#pragma once

#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::name_resolution {

/// The symbol a text stands for, and the others it stands for as well as that one.
struct Resolution {
  std::string fqn;
  /// Up to ten other FQNs of the same rank as `fqn`, in the order the rule ranks them.
  std::vector<std::string> others;
  /// How many more of that rank are not in `others`.
  size_t unlisted = 0;
};

/// The FQN a typed text stands for, in this order:
/// - the text itself when it is an FQN of the graph;
/// - a qualified text, written with "::" or as the language writes it with "." (HashMap.resize,
///   strings.Builder.WriteString, json.Marshal): for a text written with ".", first, leading
///   parts taken as a module path, the symbols at the top of a file in that module's folder whose
///   FQN ends with the rest (runtime/print.go's printstring before a stub runtime.go's); then the
///   symbols whose FQN ends with the whole name; else, leading parts taken as a module path, the
///   symbols whose FQN is or ends with the rest and whose file lies in that module
///   (`lies_in_module`); else what the graph's resolution of an edge end gives for it;
/// - the FQNs that contain the text: those ending with "::" and the text when there are any,
///   else all of them.
/// Among several of one rank the most central is taken (highest PageRank, then most callers, then
/// first in byte order) and the others are listed in byte order. None for the empty text and for
/// a text that nothing above matches.
std::optional<Resolution> resolve_name(const CodeGraph& graph, const SymbolTable& symbols,
                                       std::string_view name);

/// `resolve_name` for a tool: a name that stands for no symbol gives
/// "Symbol '{}' not found. Try a more specific name." (NodeNotFound).
Result<Resolution> resolve_symbol_choice(const CodeGraph& graph, const SymbolTable& symbols,
                                         std::string_view name);
/// The FQN alone of `resolve_symbol_choice`.
Result<std::string> resolve_symbol(const CodeGraph& graph, const SymbolTable& symbols,
                                   std::string_view name);
/// The symbols that a text names the way a language writes a qualified name: each of its
/// white-space separated tokens written with "." or "::" (surrounding quotes, brackets and
/// punctuation, a trailing call "()" and generic arguments such as "<T>" taken off; every part an
/// identifier, the last one of two characters or more) that `resolve_name` resolves as an FQN or
/// a qualified text (not as a fragment that FQNs contain); each FQN once, in text order.
std::vector<std::string> named_symbols(const CodeGraph& graph, const SymbolTable& symbols,
                                       std::string_view text);

/// One line naming the symbol taken for `name` and the others it could stand for, such as
/// "`resize` matches 3 symbols: took `a::A::resize`; also `b::B::resize`, `c::C::resize`.";
/// empty when the text stands for one symbol only.
std::string choice_note(std::string_view name, const Resolution& resolution);

}  // namespace tw::name_resolution
