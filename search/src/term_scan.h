// The one word scanner of search: runs of letters, digits and "_" (Unicode letters and numbers
// included) of two bytes or more, as views into the text, in text order. Pure, any thread.
#pragma once

#include "tw/core/text.h"

#include <string_view>

namespace tw::search::detail {

/// Calls `visit` with each term of `text`, a view into it. ASCII bytes take a fast path.
template <class Visit>
void for_each_term(std::string_view text, Visit&& visit) {
  size_t start = 0;
  size_t pos = 0;
  auto flush = [&](size_t end) {
    if (end - start >= 2) visit(text.substr(start, end - start));
  };
  while (pos < text.size()) {
    const size_t here = pos;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    bool word;
    if (byte < 0x80) {
      ++pos;
      word = byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
             (byte >= 'A' && byte <= 'Z');
    } else {
      word = text::is_alphanumeric(text::next_scalar(text, pos));
    }
    if (!word) {
      flush(here);
      start = pos;
    }
  }
  flush(text.size());
}

}  // namespace tw::search::detail
