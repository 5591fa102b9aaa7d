#include "tw/parser/source_language.h"

#include "tw/core/text.h"

#include "languages/code_only.h"

#include <string>

namespace tw::languages {
namespace {

// The position after the blanks from `at`.
size_t skip_blanks(std::string_view text, size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Whether the whole word at `at` (`word` long) is followed by what makes it C++.
bool cpp_word_at(std::string_view code, size_t at, std::string_view word) {
  const size_t next = skip_blanks(code, at + word.size());
  if (next >= code.size()) return false;
  const char c = code[next];
  if (word == "class" || word == "namespace") return is_word_byte(c) || c == '{';
  if (word == "template") return c == '<';
  // access specifiers: `public:` but not a qualifier `public::`
  return c == ':' && (next + 1 >= code.size() || code[next + 1] != ':');
}

}  // namespace

bool holds_cpp(std::string_view content) {
  const std::string code = code_only(content);
  const std::string_view text(code);
  if (text.find("::") != std::string_view::npos) return true;
  static constexpr std::string_view kWords[] = {"class",  "namespace", "template",
                                                "public", "private",   "protected"};
  for (size_t i = 0; i < text.size();) {
    if (!is_word_byte(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_word_byte(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    for (const std::string_view k : kWords) {
      if (word == k && cpp_word_at(text, i, word)) return true;
    }
    i = end;
  }
  return false;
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
  if (is_c_header(path) && (cpp_beside || holds_cpp(content))) return Language::Cpp;
  return language;
}

}  // namespace tw::languages
