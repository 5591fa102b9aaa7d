#include "tw/parser/source_language.h"

#include "tw/core/text.h"

#include "languages/code_only.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <string>

namespace tw::languages {
namespace {

// The token of a C-family code text at or after `at` (a word, one of the punctuators "::", "->",
// "...", "==", or one character), with `at` moved past it; empty at the end of the text.
std::string_view next_token(std::string_view code, size_t& at) {
  while (at < code.size() && is_blank(code[at])) ++at;
  if (at == code.size()) return {};
  const size_t start = at;
  if (is_word_byte(code[at])) {
    while (at < code.size() && is_word_byte(code[at])) ++at;
    return code.substr(start, at - start);
  }
  for (const std::string_view p : {"::", "->", "...", "=="}) {
    if (code.substr(start, p.size()) == p) {
      at += p.size();
      return p;
    }
  }
  ++at;
  return code.substr(start, 1);
}

bool is_word(std::string_view token) { return !token.empty() && is_word_byte(token.front()); }

bool one_of(std::string_view token, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (token == w) return true;
  }
  return false;
}

// C++ keywords that C code may use as names.
constexpr std::string_view kKeywords[] = {
    "class",   "namespace", "template",  "typename", "new",    "delete",   "this",
    "private", "public",    "protected", "virtual",  "friend", "operator", "explicit",
    "mutable", "using",     "throw",     "try",      "catch"};

// A keyword met in the code, with the token before it and the three after it (empty past the
// ends).
struct Met {
  std::string_view prev;
  std::string_view word;
  std::array<std::string_view, 3> next;
};

// Whether the keyword stands as a name, which no C++ text can do: after `struct`, `union` or
// `enum` (`struct class *cls`), after a member access (`dev->class`, `.class = ...`), or as the
// name a declaration declares (`int new;`, `void (*namespace)(void)`).
bool keyword_as_name(const Met& m) {
  if (one_of(m.prev, {"struct", "union"}) || (m.prev == "enum" && m.word != "class")) return true;
  if (one_of(m.prev, {".", "->"})) return !one_of(m.word, {"template", "operator", "typename"});
  if (!one_of(m.word, {"class", "namespace", "template", "new", "private", "public", "protected",
                       "virtual", "friend", "explicit", "mutable"})) {
    return false;
  }
  const bool declared = m.prev == "*" || (is_word(m.prev) && m.prev != "operator");
  return declared && one_of(m.next[0], {";", ",", ")", "]", "[", "="});
}

// Whether the keyword begins what only C++ has: a class definition (`class X {`,
// `class X : Base`, `class API X {`), a namespace, a template, an access specifier.
bool cpp_construct(const Met& m) {
  if (m.word == "class") {
    if (m.next[0] == "{") return true;
    for (size_t name = 0; name < 2 && is_word(m.next[name]); ++name) {
      if (one_of(m.next[name + 1], {"{", ":", "final", "<"})) return true;
    }
    return false;
  }
  if (m.word == "namespace") return is_word(m.next[0]) || m.next[0] == "{";
  if (m.word == "template") return m.next[0] == "<";
  return one_of(m.word, {"public", "private", "protected"}) && m.next[0] == ":";
}

}  // namespace

std::optional<Language> language_of_code(std::string_view content) {
  const std::string code = code_only(content);
  bool cpp = false;
  std::string_view prev;
  for (size_t at = 0;;) {
    const std::string_view token = next_token(code, at);
    if (token.empty()) break;
    if (token == "::") cpp = true;
    if (std::find(std::begin(kKeywords), std::end(kKeywords), token) != std::end(kKeywords)) {
      Met m{prev, token, {}};
      size_t ahead = at;
      for (std::string_view& next : m.next) next = next_token(code, ahead);
      if (keyword_as_name(m)) return Language::C;
      cpp = cpp || cpp_construct(m);
    }
    prev = token;
  }
  if (cpp) return Language::Cpp;
  return std::nullopt;
}

void note_neighbour(std::string_view path, Neighbours& seen) {
  const std::optional<Language> language = language_from_path(path);
  if (language == Language::Cpp) seen.cpp = true;
  if (language == Language::C && !is_c_header(path)) seen.c = true;
}

bool headers_cpp(const Neighbours& seen) { return seen.cpp && !seen.c; }

bool is_c_header(std::string_view path) {
  return language_from_path(path) == Language::C && text::ends_with(path, ".h");
}

std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::optional<Language> source_language(std::string_view path, std::string_view content,
                                        bool cpp_beside) {
  const std::optional<Language> language = language_from_path(path);
  if (!is_c_header(path)) return language;
  if (const std::optional<Language> by_code = language_of_code(content)) return by_code;
  return cpp_beside ? Language::Cpp : Language::C;
}

}  // namespace tw::languages
