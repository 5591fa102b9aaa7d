// The code of a C-family text with everything the grammar reads as no code blanked: comments,
// string and character literals, and preprocessor lines. Offsets are kept, so a position in the
// result is the same position in the text. No state; any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace tw::languages {

/// The text with comments, string and character literals and preprocessor lines (with their
/// continuation lines) replaced by blanks.
std::string code_only(std::string_view content);

/// Whether the byte may stand in an identifier (ASCII letters, digits and "_").
inline bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Whether the byte is a blank or a line break.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace tw::languages
