#include "search/like.h"

#include <algorithm>

namespace tw::store::like {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '_' || c == kEscape) out += kEscape;
    out += c;
  }
  return out;
}

std::vector<TextRange> prefix_ranges(std::string_view prefix, size_t max_letters) {
  // A NUL ends the pattern for the engine, and a byte from 0x80 on is part of a character that
  // the engine may decode from other bytes too: the leading part stops before either.
  std::vector<std::string> spellings = {""};
  size_t letters = 0;
  for (char c : prefix) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80) break;
    const char lower = fold_ascii(c);
    const bool letter = lower >= 'a' && lower <= 'z';
    if (letter && letters == max_letters) break;
    if (!letter) {
      for (std::string& spelling : spellings) spelling += c;
      continue;
    }
    ++letters;
    const char upper = static_cast<char>(lower - 'a' + 'A');
    std::vector<std::string> both;
    both.reserve(spellings.size() * 2);
    for (const std::string& spelling : spellings) {
      both.push_back(spelling + upper);
      both.push_back(spelling + lower);
    }
    spellings = std::move(both);
  }
  if (spellings.front().empty()) return {};
  std::sort(spellings.begin(), spellings.end());
  std::vector<TextRange> ranges;
  ranges.reserve(spellings.size());
  for (std::string& spelling : spellings) {
    std::string high = spelling;
    ++high.back();  // an ASCII byte: the next byte value is at most 0x80
    ranges.push_back({std::move(spelling), std::move(high)});
  }
  return ranges;
}

}  // namespace tw::store::like
