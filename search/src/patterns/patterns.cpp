/*
 * Turns a pattern written in words, such as "async functions or exported classes returning
 * string", into queries and runs them over a symbol table. compile_pattern lowercases the pattern
 * and cuts it at " or ". compile_phrase reads each piece into a PhraseQuery by looking for
 * keywords. A Matcher built for each phrase collects the sources of the implements and inherits
 * relations once, then tests each symbol. run_phrase keeps the symbols that pass, in table order,
 * up to the limit, and run_phrases joins the lists of all phrases, keeping each FQN once.
 */
#include "tw/search/patterns.h"

#include "tw/core/text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tw::patterns {
namespace {

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the lowercased `text` contains `needle` (lowercase already), without building the
// lowercased copy for ASCII text.
bool lower_contains(std::string_view text, std::string_view needle) {
  // Non-ASCII text is lowercased in full by text::to_lower; ASCII text is compared in place, byte
  // by byte, through ascii_lower, so only A to Z change case.
  if (!is_ascii(text)) return has(text::to_lower(text), needle);
  if (needle.size() > text.size()) return false;
  // Each start offset is tried in turn: for a text of 10 bytes and a needle of 3, starts 0 to 7
  // are tried.
  for (size_t start = 0; start + needle.size() <= text.size(); ++start) {
    size_t i = 0;
    while (i < needle.size() && ascii_lower(text[start + i]) == needle[i]) ++i;
    if (i == needle.size()) return true;
  }
  return false;
}

// Returns the keyword's clause as extract_after cuts it, with surrounding spaces trimmed, or
// nullopt when the keyword is absent; "returning string with 2 params" under "returning " gives
// "string".
std::optional<std::string> trimmed_clause(std::string_view phrase, std::string_view keyword) {
  auto clause = extract_after(phrase, keyword);
  if (!clause) return std::nullopt;
  return std::string(text::trim(*clause));
}

// "with 3 params" and "more than 3 params": the count after the first "with ", else after the
// first "more than ", when digits start it and "param" follows somewhere.
std::optional<uint64_t> param_count(std::string_view phrase) {
  for (std::string_view keyword : {"with ", "more than "}) {
    const size_t pos = phrase.find(keyword);
    if (pos == std::string_view::npos) continue;
    const std::string_view after = phrase.substr(pos + keyword.size());
    const auto number = extract_number(after);
    if (number && has(after, "param")) return number;
  }
  return std::nullopt;
}

// Kinds are found by substring, so "classes" adds Class and "methods" adds Method. Method is left
// out whenever "function" appears, Struct whenever "classes" does, and Trait whenever "interfaces"
// does.
void add_kinds(std::string_view p, std::vector<NodeKind>& kinds) {
  const bool functions = has(p, "function");  // also covers "functions"
  if (functions) kinds.push_back(NodeKind::Function);
  if (has(p, "method") && !functions) kinds.push_back(NodeKind::Method);
  if (has(p, "class")) kinds.push_back(NodeKind::Class);
  if (has(p, "struct") && !has(p, "classes")) kinds.push_back(NodeKind::Struct);
  if (has(p, "interface")) kinds.push_back(NodeKind::Interface);
  if (has(p, "trait") && !has(p, "interfaces")) kinds.push_back(NodeKind::Trait);
  if (has(p, "enum")) kinds.push_back(NodeKind::Enum);
}

// The sources of the relation rows of `kind` whose lowercased target contains `target`.
std::unordered_set<std::string_view> edge_sources(const SymbolTable& symbols, EdgeKind kind,
                                                  std::string_view target) {
  const std::string_view word = to_string(kind);
  std::unordered_set<std::string_view> sources;
  for (size_t i = 0; i < symbols.edge_count(); ++i) {
    const Relation relation = symbols.relation(i);
    if (relation.kind == word && lower_contains(relation.target, target)) {
      sources.insert(relation.source);
    }
  }
  return sources;
}

// One compiled phrase with the data its edge and graph tests need.
class Matcher {
 public:
  // The implementer and extender sets are built once per phrase, so each symbol's edge tests in
  // matches cost one set lookup instead of a scan of every relation row.
  Matcher(const PhraseQuery& query, const SymbolTable& symbols, const CodeGraph& graph)
      : query_(query), graph_(graph) {
    if (query.implementing) {
      implementers_ = edge_sources(symbols, EdgeKind::Implements, *query.implementing);
    }
    if (query.extending) extenders_ = edge_sources(symbols, EdgeKind::Inherits, *query.extending);
  }

  // The cheap tests first; the result does not depend on the order.
  bool matches(const Symbol& node) const {
    // Every kind in the list must equal the symbol's kind, so an empty list lets any kind through.
    for (NodeKind kind : query_.kinds) {
      if (node.kind != kind) return false;
    }
    if (query_.exported && !node.is_exported) return false;
    if (query_.documented && !node.has_docstring) return false;
    if (query_.large && !is_large(node)) return false;
    // The test is strictly more: with a bound of 3, a symbol with 3 parameters fails and one with
    // 4 passes.
    if (query_.more_params_than && node.params.size() <= *query_.more_params_than) return false;
    // A symbol that the graph does not know has no incoming edges here, so it counts as unused.
    if (query_.unused && has_incoming(node)) return false;
    if (query_.in_file && !lower_contains(node.file_path, *query_.in_file)) return false;
    if (query_.returning &&
        !(node.return_type && lower_contains(*node.return_type, *query_.returning))) {
      return false;
    }
    if (query_.async && !lower_contains(node.signature, "async")) return false;
    if (query_.implementing && !implementers_.contains(node.fqn)) return false;
    if (query_.extending && !extenders_.contains(node.fqn)) return false;
    return true;
  }

 private:
  static bool is_large(const Symbol& node) { return spanned_rows(node.span) > 50; }
  bool has_incoming(const Symbol& node) const {
    const auto id = graph_.node_index(node.fqn);
    return id && graph_.digraph.in_degree(*id) > 0;
  }

  const PhraseQuery& query_;
  const CodeGraph& graph_;
  std::unordered_set<std::string_view> implementers_;
  std::unordered_set<std::string_view> extenders_;
};

std::vector<const Symbol*> run_phrase(const PhraseQuery& query, const SymbolTable& symbols,
                                      const CodeGraph& graph, size_t limit) {
  std::vector<const Symbol*> found;
  // A phrase with no recognised keyword matches nothing rather than every symbol.
  if (!query.has_tests() || limit == 0) return found;
  const Matcher matcher(query, symbols, graph);
  for (const Symbol& symbol : symbols.symbols()) {
    if (!matcher.matches(symbol)) continue;
    found.push_back(&symbol);
    if (found.size() == limit) break;
  }
  return found;
}

// The phrases of a pattern: split at every " or " and trimmed, or the whole pattern untrimmed.
std::vector<PhraseQuery> compile_pattern(std::string_view pattern) {
  const std::string lowered = text::to_lower(pattern);
  constexpr std::string_view kOr = " or ";
  std::vector<PhraseQuery> phrases;
  if (!has(lowered, kOr)) {
    phrases.push_back(compile_phrase(lowered));
    return phrases;
  }
  std::string_view rest = lowered;
  while (true) {
    const size_t pos = rest.find(kOr);
    phrases.push_back(compile_phrase(text::trim(rest.substr(0, pos))));
    if (pos == std::string_view::npos) break;
    rest = rest.substr(pos + kOr.size());
  }
  return phrases;
}

std::vector<const Symbol*> run_phrases(const std::vector<PhraseQuery>& phrases,
                                       const SymbolTable& symbols, const CodeGraph& graph,
                                       size_t limit) {
  // A single phrase needs no FQN check, because run_phrase meets each symbol only once.
  if (phrases.size() == 1) return run_phrase(phrases.front(), symbols, graph, limit);
  std::vector<const Symbol*> joined;
  std::unordered_set<std::string_view> taken;
  // Each phrase runs with the full limit, and its results join in phrase order. A symbol matched
  // by two phrases keeps its first place, and the join stops once it holds limit symbols.
  for (const PhraseQuery& phrase : phrases) {
    for (const Symbol* symbol : run_phrase(phrase, symbols, graph, limit)) {
      if (joined.size() == limit) return joined;
      if (taken.insert(symbol->fqn).second) joined.push_back(symbol);
    }
  }
  return joined;
}

}  // namespace

bool PhraseQuery::has_tests() const {
  return returning || implementing || extending || more_params_than || exported || in_file ||
         async || documented || unused || large || !kinds.empty();
}

std::optional<std::string> extract_after(std::string_view text, std::string_view keyword) {
  const size_t pos = text.find(keyword);
  if (pos == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(pos + keyword.size());
  static constexpr std::array<std::string_view, 8> kMarkers = {
      " returning ", " implementing ", " extends ", " with ",
      " more than ", " exported",      " public",   " in file "};
  // The markers are tried in list order and the first one present ends the clause, so "in file
  // src/a.rs exported" under "in file " gives "src/a.rs".
  for (std::string_view marker : kMarkers) {
    const size_t cut = rest.find(marker);
    if (cut != std::string_view::npos) return std::string(rest.substr(0, cut));
  }
  return std::string(rest);
}

std::optional<uint64_t> extract_number(std::string_view text) {
  // Only the leading digits are passed to text::parse_u64, so "12 params" is read as 12.
  return text::parse_u64(text.substr(0, text.find_first_not_of("0123456789")));
}

PhraseQuery compile_phrase(std::string_view phrase) {
  // The phrase is lowercased again so that callers other than compile_pattern may pass mixed case;
  // every keyword test below is a plain substring test on this copy.
  const std::string p = text::to_lower(phrase);
  PhraseQuery query;
  query.returning = trimmed_clause(p, "returning ");
  query.implementing = trimmed_clause(p, "implementing ");
  query.extending = trimmed_clause(p, "extends ");
  query.more_params_than = param_count(p);
  query.exported = has(p, "exported") || has(p, "public");
  query.in_file = trimmed_clause(p, "in file ");
  query.async = has(p, "async");
  query.documented = has(p, "with docstring") || has(p, "documented");
  query.unused = has(p, "unused") || has(p, "dead");
  query.large = has(p, "large") || has(p, "complex");
  add_kinds(p, query.kinds);
  return query;
}

// Most phrases end in a space, so the word must be followed by more text: "find unused functions"
// counts as a pattern, while "show unused" does not.
bool looks_like_pattern(std::string_view query) {
  static constexpr std::array<std::string_view, 15> kPhrases = {
      "returning ", "exported ",      "with more than", "with >",       "implementing ",
      "extending ", "functions that", "methods that",   "classes that", "public ",
      "private ",   "async ",         "unused ",        "large ",       "documented "};
  const std::string lowered = text::to_lower(query);
  for (std::string_view phrase : kPhrases) {
    if (has(lowered, phrase)) return true;
  }
  return false;
}

std::vector<const Symbol*> execute_pattern(std::string_view pattern, const SymbolTable& symbols,
                                           const CodeGraph& graph, size_t limit) {
  return run_phrases(compile_pattern(pattern), symbols, graph, limit);
}

// Unlike execute_pattern, this does not split at " or ": the whole text is compiled as one phrase.
std::vector<const Symbol*> execute_single_pattern(std::string_view phrase,
                                                  const SymbolTable& symbols,
                                                  const CodeGraph& graph, size_t limit) {
  return run_phrase(compile_phrase(phrase), symbols, graph, limit);
}

}  // namespace tw::patterns
