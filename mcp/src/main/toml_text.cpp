#include "toml_text.h"

#include "tw/core/text.h"

#include <fmt/format.h>

namespace tw::cli {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_control(std::string& out, unsigned char c) {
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
      out += fmt::format("\\u{:04X}", c);
  }
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  const std::string valid = text::to_valid_utf8(text);
  std::string out = "\"";
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (is_control(c)) {
      append_control(out, c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string toml_comment_text(std::string_view text) {
  const std::string valid = text::to_valid_utf8(text);
  std::string out;
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_control(c) && c != '\t') {
      append_control(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace tw::cli
