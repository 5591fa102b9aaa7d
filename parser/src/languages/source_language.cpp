#include "tw/parser/source_language.h"

#include "tw/core/text.h"

#include <string>

namespace tw::languages {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text with comments, string and character literals and preprocessor lines replaced by
// blanks (a directive such as `extern "C"` guarded by __cplusplus says nothing of the header).
std::string code_only(std::string_view content) {
  std::string out(content.size(), ' ');
  size_t i = 0;
  bool line_start = true;
  while (i < content.size()) {
    const char c = content[i];
    if (line_start && c == '#') {  // a directive, with its continuation lines
      while (i < content.size() && content[i] != '\n') {
        if (content[i] == '\\' && i + 1 < content.size()) ++i;
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < content.size() && content[i + 1] == '/') {
      while (i < content.size() && content[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < content.size() && content[i + 1] == '*') {
      const size_t end = content.find("*/", i + 2);
      i = end == std::string_view::npos ? content.size() : end + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      for (++i; i < content.size() && content[i] != c && content[i] != '\n'; ++i) {
        if (content[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    out[i] = c;
    if (c == '\n') {
      line_start = true;
    } else if (!is_blank(c)) {
      line_start = false;
    }
    ++i;
  }
  return out;
}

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
