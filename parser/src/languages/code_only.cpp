/*
 * Builds a copy of C-family text that keeps the same length, with only code bytes kept at their
 * own offsets and everything else blanked. One left-to-right scan skips directives, comments and
 * quoted literals.
 */
#include "languages/code_only.h"

namespace tw::languages {

std::string code_only(std::string_view content) {
  std::string out(content.size(), ' ');
  size_t i = 0;
  bool line_start = true;
  while (i < content.size()) {
    const char c = content[i];
    // line_start stays true across blanks, so an indented # still starts a directive. A backslash
    // skips the next byte, so a backslash-newline continues the directive.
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
      // An unclosed block comment blanks everything to the end.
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

}  // namespace tw::languages
