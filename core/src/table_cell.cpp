/*
 * Makes text fit in one pipe-delimited table cell: '|' gets a backslash, and CR, LF or CRLF become
 * a single space. The second overload also cuts the escaped text.
 */
#include "tw/core/table_cell.h"

#include "tw/core/text.h"

namespace tw::table {

std::string table_cell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      cell += "\\|";
    } else if (c == '\r') {
      cell += ' ';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      cell += ' ';
    } else {
      cell += c;
    }
  }
  return cell;
}

std::string table_cell(std::string_view text, size_t max_chars) {
  std::string cell = table_cell(text);
  size_t end = 0;
  // The cut counts scalars, not bytes, so it never splits a character. An escaped "\|" counts as
  // two.
  for (size_t count = 0; count < max_chars && end < cell.size(); ++count) {
    text::next_scalar(cell, end);
  }
  cell.resize(end);
  return cell;
}

}  // namespace tw::table
