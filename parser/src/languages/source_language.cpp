#include "tw/parser/source_language.h"

#include "tw/core/text.h"

#include "languages/code_only.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace tw::languages {
namespace {

// The tokens of a C-family code text: words, the punctuators "::", "->", "...", "==", and single
// characters.
std::vector<std::string_view> tokens_of(std::string_view code) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < code.size();) {
    if (is_blank(code[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    if (is_word_byte(code[i])) {
      while (end < code.size() && is_word_byte(code[end])) ++end;
    } else {
      for (const std::string_view p : {"::", "->", "...", "=="}) {
        if (code.substr(i, p.size()) == p) end = i + p.size();
      }
    }
    out.push_back(code.substr(i, end - i));
    i = end;
  }
  return out;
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

// Whether the keyword at `i` stands as a name, which no C++ text can do: after `struct`, `union` or
// `enum` (`struct class *cls`), after a member access (`dev->class`, `.class = ...`), or as the
// name a declaration declares (`int new;`, `void (*namespace)(void)`).
bool keyword_as_name(const std::vector<std::string_view>& t, size_t i) {
  const std::string_view word = t[i];
  const std::string_view prev = i > 0 ? t[i - 1] : std::string_view();
  const std::string_view next = i + 1 < t.size() ? t[i + 1] : std::string_view();
  if (one_of(prev, {"struct", "union"}) || (prev == "enum" && word != "class")) return true;
  if (one_of(prev, {".", "->"})) return !one_of(word, {"template", "operator", "typename"});
  if (!one_of(word, {"class", "namespace", "template", "new", "private", "public", "protected",
                     "virtual", "friend", "explicit", "mutable"})) {
    return false;
  }
  const bool declared = prev == "*" || (is_word(prev) && prev != "operator");
  return declared && one_of(next, {";", ",", ")", "]", "[", "="});
}

// Whether the keyword at `i` begins what only C++ has: a class definition (`class X {`,
// `class X : Base`, `class API X {`), a namespace, a template, an access specifier.
bool cpp_construct(const std::vector<std::string_view>& t, size_t i) {
  const std::string_view word = t[i];
  auto at = [&](size_t k) { return k < t.size() ? t[k] : std::string_view(); };
  if (word == "class") {
    if (at(i + 1) == "{") return true;
    for (size_t name = i + 1; name <= i + 2 && is_word(at(name)); ++name) {
      if (one_of(at(name + 1), {"{", ":", "final", "<"})) return true;
    }
    return false;
  }
  if (word == "namespace") return is_word(at(i + 1)) || at(i + 1) == "{";
  if (word == "template") return at(i + 1) == "<";
  return one_of(word, {"public", "private", "protected"}) && at(i + 1) == ":";
}

}  // namespace

std::optional<Language> language_of_code(std::string_view content) {
  const std::string code = code_only(content);
  const std::vector<std::string_view> tokens = tokens_of(code);
  bool cpp = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "::") {
      cpp = true;
      continue;
    }
    if (std::find(std::begin(kKeywords), std::end(kKeywords), tokens[i]) == std::end(kKeywords)) {
      continue;
    }
    if (keyword_as_name(tokens, i)) return Language::C;
    cpp = cpp || cpp_construct(tokens, i);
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
