#include "toml_text.h"

#include "tw/core/text.h"

#include <fmt/format.h>

namespace tw::cli {

namespace {

// C0 controls, DEL and the C1 controls a terminal may act on (U+0080 to U+009F).
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

void append_control(std::string& out, char32_t c) {
  switch (c) {
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += fmt::format("\\u{:04X}", static_cast<uint32_t>(c));
  }
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    // next_scalar advances pos past the scalar it decodes, so the loop always moves on.
    const char32_t c = text::next_scalar(text, pos);
    if (c == '"' || c == '\\') {
      out += '\\';
      // c is '"' or '\\' here, so the cast keeps its one byte.
      out += static_cast<char>(c);
    } else if (is_control(c)) {
      append_control(out, c);
    } else {
      text::append_utf8(out, c);
    }
  }
  return out + "\"";
}

std::string toml_comment_text(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = text::next_scalar(text, pos);
    // A raw tab does not end the line; a newline would end the comment, so it is written as \n.
    if (is_control(c) && c != '\t') {
      append_control(out, c);
    } else {
      text::append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace tw::cli
