#include "languages/c_macros.h"

#include "languages/code_only.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tw::languages::c_macros {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Offsets fit 32 bits: the grammar reads no longer text.
struct Token {
  uint32_t start = 0;
  uint32_t end = 0;
};

// Words that are followed by parentheses without being a macro.
constexpr std::string_view kNotMacro[] = {"if",
                                          "while",
                                          "for",
                                          "switch",
                                          "return",
                                          "sizeof",
                                          "alignof",
                                          "_Alignof",
                                          "__alignof__",
                                          "__alignof",
                                          "alignas",
                                          "_Alignas",
                                          "decltype",
                                          "typeof",
                                          "__typeof__",
                                          "__typeof",
                                          "typeof_unqual",
                                          "__attribute__",
                                          "__attribute",
                                          "__declspec",
                                          "asm",
                                          "__asm__",
                                          "__asm",
                                          "_Static_assert",
                                          "static_assert",
                                          "catch",
                                          "noexcept",
                                          "throw",
                                          "explicit",
                                          "requires",
                                          "operator",
                                          "_Generic",
                                          "__extension__",
                                          "defined",
                                          "new",
                                          "delete",
                                          "case",
                                          "do",
                                          "else",
                                          "co_await",
                                          "co_yield",
                                          "co_return",
                                          "offsetof",
                                          "__builtin_offsetof",
                                          "va_arg",
                                          "__builtin_va_arg",
                                          "template",
                                          "typename",
                                          "using",
                                          "goto",
                                          "_Pragma",
                                          "__pragma",
                                          "volatile",
                                          "const",
                                          "int",
                                          "char",
                                          "short",
                                          "long",
                                          "float",
                                          "double",
                                          "void",
                                          "bool",
                                          "unsigned",
                                          "signed",
                                          "auto",
                                          "_Atomic",
                                          "__int128"};

// Words that may follow a declarator's parameters, or an expression: what precedes them is no
// macro.
constexpr std::string_view kNotAfterMacro[] = {
    "const",    "volatile",   "override",      "final",       "noexcept", "throw",   "try",
    "requires", "mutable",    "__attribute__", "__attribute", "asm",      "__asm__", "__asm",
    "restrict", "__restrict", "__restrict__",  "and",         "or",       "not",     "xor",
    "bitand",   "bitor",      "not_eq",        "and_eq",      "or_eq",    "xor_eq",  "else"};

// Words after a declarator's parameters that may stand before its body or an annotation.
constexpr std::string_view kQualifiers[] = {"const", "volatile", "override",
                                            "final", "noexcept", "mutable"};

bool in(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

template <size_t N>
bool in(std::string_view word, const std::string_view (&words)[N]) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

std::vector<Token> tokens_of(std::string_view code) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    if (is_word_byte(c)) {
      while (end < code.size() && is_word_byte(code[end])) ++end;
    } else if (end < code.size() &&
               ((c == ':' && code[end] == ':') || (c == '-' && code[end] == '>'))) {
      ++end;  // "::" and "->" are one token each
    }
    out.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(end)});
    i = end;
  }
  return out;
}

struct Scan {
  std::string_view code;
  std::vector<Token> tokens;
  std::vector<uint32_t> match;  // per token: the index of the matching parenthesis, else kNone

  std::string_view text(size_t i) const {
    if (i >= tokens.size()) return {};
    return code.substr(tokens[i].start, tokens[i].end - tokens[i].start);
  }
  bool is(size_t i, std::string_view s) const { return i < tokens.size() && text(i) == s; }
  // A word that is not a number.
  bool is_name(size_t i) const {
    const std::string_view t = text(i);
    return !t.empty() && is_word_byte(t.front()) && !(t.front() >= '0' && t.front() <= '9');
  }
  // A name that may be a macro's, or a declared name.
  bool is_plain_name(size_t i) const { return is_name(i) && !in(text(i), kNotMacro); }
  // A name that may follow a macro's arguments.
  bool is_following_name(size_t i) const { return is_name(i) && !in(text(i), kNotAfterMacro); }
  // Whether token `i` opens a parenthesised list that closes.
  bool opens_group(size_t i) const { return is(i, "(") && match[i] != kNone; }
  // Whether token `i` closes the arguments of a plain name (a macro's or a declarator's).
  bool closes_named_group(size_t i) const {
    if (!is(i, ")") || match[i] == kNone || match[i] == 0) return false;
    return is_plain_name(match[i] - 1);
  }
};

std::vector<uint32_t> match_parentheses(const Scan& s) {
  std::vector<uint32_t> match(s.tokens.size(), kNone);
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < s.tokens.size(); ++i) {
    if (s.is(i, "(")) {
      open.push_back(i);
    } else if (s.is(i, ")") && !open.empty()) {
      match[i] = open.back();
      match[open.back()] = i;
      open.pop_back();
    }
  }
  return match;
}

// Whether the "{" at `i` opens a function body (after the parameters or a qualifier) rather than
// a class, namespace, linkage block or initializer.
bool opens_body(const Scan& s, size_t i) {
  if (i == 0) return false;
  const size_t prev = i - 1;
  if (s.is(prev, ")")) return true;
  if (s.is(prev, "final")) return i >= 2 && (s.is(i - 2, ")") || in(s.text(i - 2), kQualifiers));
  return in(s.text(prev), {"const", "volatile", "override", "noexcept", "mutable", "try", "&"});
}

// Inside a body: a macro standing where a statement starts and followed by a statement, as a
// loop header (for_each_sched_entity(se) stmt;).
bool is_statement_macro(const Scan& s, size_t name, size_t after) {
  if (name > 0) {
    const size_t prev = name - 1;
    const bool starts_statement = in(s.text(prev), {";", "{", "}", ")", ":", "else", "do"});
    if (!starts_statement) return false;
  }
  return s.is_following_name(after);
}

// Outside a body: an annotation after a declarator's parameters or qualifiers, or an attribute or
// export macro before the declared type and name.
bool is_declaration_macro(const Scan& s, size_t name, size_t after) {
  const bool follows_declarator =
      name > 0 && (s.closes_named_group(name - 1) || in(s.text(name - 1), kQualifiers));
  if (follows_declarator) {
    return after >= s.tokens.size() || in(s.text(after), {"{", ";", "=", ":", ","}) ||
           s.is_following_name(after);
  }
  if (!s.is_following_name(after)) return false;
  if (name > 0 && in(s.text(name - 1), {"class", "struct", "union"})) return true;
  // What follows tells a macro before a declaration (`__alloc_size(1) void *f(…)`, or a run)
  // from a declarator followed by annotations (f(…) __acquires(x) __releases(y) {, f(…) __cold;):
  // a macro is followed by more of the declaration.
  size_t next = after;
  while (s.is_following_name(next) && s.opens_group(next + 1)) next = s.match[next + 1] + 1;
  if (next == after) ++next;  // the name after the macro's arguments is part of the declaration
  return s.is_following_name(next) || in(s.text(next), {"*", "&", "::", "<"});
}

// `class API_ Name {`: the export macro between the keyword and the name.
bool is_class_head_macro(const Scan& s, size_t name) {
  if (name == 0 || !in(s.text(name - 1), {"class", "struct", "union"})) return false;
  if (!s.is_plain_name(name) || s.is(name, "final")) return false;
  if (!s.is_plain_name(name + 1) || s.is(name + 1, "final")) return false;
  return in(s.text(name + 2), {"{", ":", "final", "<"});
}

}  // namespace

std::optional<std::string> blank_macros(std::string_view content) {
  if (content.size() >= UINT32_MAX) return std::nullopt;
  const std::string code = code_only(content);
  Scan s{code, tokens_of(code), {}};
  s.match = match_parentheses(s);
  std::vector<std::pair<size_t, size_t>> blanks;  // byte ranges
  std::vector<bool> bodies;                       // per open brace: inside a function body
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    if (s.is(i, "{")) {
      bodies.push_back((!bodies.empty() && bodies.back()) || opens_body(s, i));
      continue;
    }
    if (s.is(i, "}")) {
      if (!bodies.empty()) bodies.pop_back();
      continue;
    }
    if (is_class_head_macro(s, i)) {
      blanks.emplace_back(s.tokens[i].start, s.tokens[i].end);
      continue;
    }
    if (!s.is_plain_name(i) || !s.opens_group(i + 1)) continue;
    if (i > 0 && in(s.text(i - 1), {".", "->", "~"})) continue;
    const size_t close = s.match[i + 1];
    const bool in_body = !bodies.empty() && bodies.back();
    const bool macro =
        in_body ? is_statement_macro(s, i, close + 1) : is_declaration_macro(s, i, close + 1);
    if (macro) blanks.emplace_back(s.tokens[i].start, s.tokens[close].end);
  }
  if (blanks.empty()) return std::nullopt;
  std::string out(content);
  for (const auto& [start, end] : blanks) {
    for (size_t at = start; at < end; ++at) {
      if (out[at] != '\n' && out[at] != '\r') out[at] = ' ';
    }
  }
  return out;
}

}  // namespace tw::languages::c_macros
