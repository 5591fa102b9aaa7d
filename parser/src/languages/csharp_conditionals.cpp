#include "languages/csharp_conditionals.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tw::languages::csharp_conditionals {
namespace {

enum class Directive { None, If, Elif, Else, Endif };

// Where the lexer stands at the start of a line: in code, or inside a comment or string literal
// that goes on past the line break.
enum class Open { Code, BlockComment, Verbatim, Raw };

struct Lexer {
  std::string_view text;
  Open open = Open::Code;
  size_t raw_quotes = 0;  // the number of quotes that close an open raw string
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

size_t line_end(std::string_view text, size_t at) {
  const size_t end = text.find('\n', at);
  return end == std::string_view::npos ? text.size() : end;
}

// The conditional directive that the line from `start` to `end` is, if any.
Directive directive_of(std::string_view text, size_t start, size_t end) {
  size_t at = start;
  while (at < end && is_space(text[at])) ++at;
  if (at == end || text[at] != '#') return Directive::None;
  ++at;
  while (at < end && is_space(text[at])) ++at;
  size_t word_end = at;
  while (word_end < end && is_word(text[word_end])) ++word_end;
  const std::string_view word = text.substr(at, word_end - at);
  if (word == "if") return Directive::If;
  if (word == "elif") return Directive::Elif;
  if (word == "else") return Directive::Else;
  if (word == "endif") return Directive::Endif;
  return Directive::None;
}

// The position after the literal or comment that is open at `at`, or `end` when it goes on past
// the line; `lexer.open` tells which.
size_t skip_open(Lexer& lexer, size_t at, size_t end) {
  const std::string_view t = lexer.text;
  switch (lexer.open) {
    case Open::Code:
      return at;
    case Open::BlockComment: {
      const size_t close = t.find("*/", at);
      if (close == std::string_view::npos || close >= end) return end;
      lexer.open = Open::Code;
      return close + 2;
    }
    case Open::Verbatim:
      for (; at < end; ++at) {
        if (t[at] != '"') continue;
        if (at + 1 < end && t[at + 1] == '"') {
          ++at;
          continue;
        }
        lexer.open = Open::Code;
        return at + 1;
      }
      return end;
    case Open::Raw:
      for (; at < end; ++at) {
        size_t quotes = 0;
        while (at + quotes < end && t[at + quotes] == '"') ++quotes;
        if (quotes >= lexer.raw_quotes) {
          lexer.open = Open::Code;
          return at + quotes;
        }
        at += quotes;
      }
      return end;
  }
  return end;
}

// Reads one line of code from `start` to `end`, keeping track of what stays open past it.
void lex_line(Lexer& lexer, size_t start, size_t end) {
  const std::string_view t = lexer.text;
  size_t at = skip_open(lexer, start, end);
  while (at < end) {
    const char c = t[at];
    if (c == '/' && at + 1 < end && t[at + 1] == '/') return;
    if (c == '/' && at + 1 < end && t[at + 1] == '*') {
      lexer.open = Open::BlockComment;
      at = skip_open(lexer, at + 2, end);
      continue;
    }
    if (c == '\'') {  // a character literal
      for (++at; at < end && t[at] != '\''; ++at) {
        if (t[at] == '\\') ++at;
      }
      ++at;
      continue;
    }
    if (c != '"') {
      ++at;
      continue;
    }
    size_t quotes = 0;
    while (at + quotes < end && t[at + quotes] == '"') ++quotes;
    if (quotes >= 3) {
      lexer.open = Open::Raw;
      lexer.raw_quotes = quotes;
      at = skip_open(lexer, at + quotes, end);
      continue;
    }
    const bool verbatim =
        (at >= 1 && t[at - 1] == '@') || (at >= 2 && t[at - 1] == '$' && t[at - 2] == '@');
    if (verbatim) {
      lexer.open = Open::Verbatim;
      at = skip_open(lexer, at + 1, end);
      continue;
    }
    if (quotes == 2) {  // an empty string
      at += 2;
      continue;
    }
    for (++at; at < end && t[at] != '"'; ++at) {
      if (t[at] == '\\') ++at;
    }
    ++at;
  }
}

void blank(std::string& out, size_t start, size_t end) {
  for (size_t at = start; at < end; ++at) {
    if (out[at] != '\r') out[at] = ' ';
  }
}

}  // namespace

std::optional<std::string> first_branches(std::string_view content) {
  if (content.find('#') == std::string_view::npos) return std::nullopt;
  // Per open group: whether the code around it is kept, and whether its current branch is the
  // first.
  std::vector<std::pair<bool, bool>> groups;
  bool kept = true;  // the current line's branch is kept
  std::optional<std::string> out;
  Lexer lexer{content};
  // A byte order mark does not stand before the first line's directive.
  const size_t first = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (size_t start = first; start < content.size();) {
    const size_t end = line_end(content, start);
    const Directive d =
        lexer.open == Open::Code ? directive_of(content, start, end) : Directive::None;
    const bool grouped = d == Directive::If || !groups.empty();
    if (d != Directive::None && grouped) {
      if (d == Directive::If) {
        groups.emplace_back(kept, true);
      } else if (d == Directive::Endif) {
        groups.pop_back();
      } else {
        groups.back().second = false;
      }
      kept = groups.empty() || (groups.back().first && groups.back().second);
      if (!out) out.emplace(content);
      blank(*out, start, end);
    } else if (!kept) {
      // A skipped branch is read for its directives only, as the compiler does.
      blank(*out, start, end);
    } else if (d == Directive::None) {
      lex_line(lexer, start, end);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace tw::languages::csharp_conditionals
