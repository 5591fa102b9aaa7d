/*
 * Decodes, validates, repairs, measures, trims, splits, lowercases and quotes UTF-8 text.
 * next_scalar is the decoder most functions loop on: it moves a byte position past one scalar and
 * turns each invalid subpart into kReplacementChar, so every loop on it advances and sees whole
 * characters. Utf8Check holds back a few trailing bytes between calls so a stream cut inside a
 * character still validates. Character classes come from ICU's property tables, with ASCII fast
 * paths where a byte below 0x80 settles the answer.
 */
#include "tw/core/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace tw::text {

// Reads the scalar starting at `pos`, which must be below the size, and moves `pos` past it;
// positions pass through int32_t for ICU.
char32_t next_scalar(std::string_view text, size_t& pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t index = static_cast<int32_t>(pos);
  const auto length = static_cast<int32_t>(text.size());
  UChar32 c = 0;
  // ICU's macro advances past the maximal invalid subpart and yields a negative value for it.
  U8_NEXT(bytes, index, length, c);
  pos = static_cast<size_t>(index);
  return c < 0 ? kReplacementChar : static_cast<char32_t>(c);
}

// Writes the one- to four-byte form chosen by the value: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Whether the eight bytes at `bytes` are all ASCII.
bool is_ascii_word(const uint8_t* bytes) {
  uint64_t word = 0;
  // memcpy reads the bytes with no alignment demand; the mask tests the top bit of every byte, so
  // byte order does not matter.
  std::memcpy(&word, bytes, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

// Takes eight ASCII bytes at a time where it can, then one ASCII byte, else one ICU-decoded
// sequence; the first rejected sequence returns false, and empty text is valid.
bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    if (length - index >= 8 && is_ascii_word(bytes + index)) {
      index += 8;
      continue;
    }
    if (bytes[index] < 0x80) {
      ++index;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Once a piece fails, valid_ stays false and later pieces are ignored; held-back bytes go in front
// of this piece so a split sequence is checked whole.
void Utf8Check::add(std::string_view piece) {
  if (!valid_) return;
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(piece);
    // piece now views `joined`, not carry_, so clearing and refilling carry_ below cannot disturb
    // it.
    piece = joined;
    carry_.clear();
  }
  // A lead byte among the last three whose sequence the piece does not complete waits for the
  // next piece; anything else is checked now.
  size_t lead = piece.size();
  for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto byte = static_cast<uint8_t>(piece[piece.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    // For a piece ending 0xE2 0x80, back 1 meets continuation 0x80 and back 2 meets 0xE2, which
    // wants 3 bytes, so those two bytes wait in carry_; if the last three bytes are all
    // continuations nothing waits.
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) lead = piece.size() - back;
    break;
  }
  valid_ = is_valid_utf8(piece.substr(0, lead));
  if (valid_) carry_ = std::string(piece.substr(lead));
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) append_utf8(out, next_scalar(text, pos));
  return out;
}

std::string visible_controls(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_scalar(text, pos);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool kept = c == '\t' || (c == '\n' && breaks == LineBreaks::Keep);
    if (control && !kept) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Tabs, line feeds, carriage returns and the line and paragraph separators become spaces; other
// controls are dropped and do not count toward the bound, nor do the backslashes added before
// quotes and backslashes.
std::string quoted_data(std::string_view text) {
  std::u32string kept;
  size_t pos = 0;
  // One character past the bound is enough to know the text is cut.
  while (pos < text.size() && kept.size() <= kMaxQuotedChars) {
    const char32_t c = next_scalar(text, pos);
    const bool breaks_line = c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
    if (breaks_line) {
      kept += U' ';
    } else if (c >= 0x20 && (c < 0x7F || c > 0x9F)) {
      kept += c;
    }
  }
  const bool cut = kept.size() > kMaxQuotedChars;
  // With a bound of 10, a 15-letter text stops the loop at 11 kept and shows 9 letters and the
  // ellipsis, 10 in all; a text of exactly 10 is not cut.
  if (cut) kept.resize(kMaxQuotedChars - 1);
  std::string out = "\"";
  for (char32_t c : kept) {
    if (c == '"' || c == '\\') out += '\\';
    append_utf8(out, c);
  }
  if (cut) out += "\xe2\x80\xa6";  // …
  return out + "\"";
}

// Line feeds plus one for a last line without one: a\nb gives 2, a\n gives 1, empty text 0.
uint64_t count_lines(std::string_view text) {
  const auto feeds = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

size_t count_scalars(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      ++pos;
    } else {
      next_scalar(text, pos);
    }
    ++count;
  }
  return count;
}

// An index at or past the end gives the size; otherwise it moves back over continuation bytes,
// stopping at 0 even on one.
size_t floor_char_boundary(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  while (index > 0 && (static_cast<uint8_t>(text[index]) & 0xC0) == 0x80) --index;
  return index;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

size_t count_words(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  // A word is a maximal run of non-blank scalars, counted where it begins; invalid bytes decode to
  // kReplacementChar and so join words.
  for (size_t pos = 0; pos < text.size();) {
    // ASCII white space is tab to carriage return and the space; other bytes ask the tables.
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool blank = false;
    if (byte < 0x80) {
      blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
      ++pos;
    } else {
      blank = is_white_space(next_scalar(text, pos));
    }
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// The views point into `text`; runs of blanks, and leading or trailing ones, give no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    if (is_white_space(next_scalar(text, pos))) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  const int8_t category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(c, UCHAR_LOWERCASE); }

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Non-ASCII text is repaired first so ICU's UTF-8 to UTF-16 conversion gets valid input.
  if (ascii) return to_ascii_lower(text);

  const std::string valid = to_valid_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  // The call without a buffer only measures, storing the length and an overflow status; the status
  // is reset and the buffer gets one unit more for the terminator.
  u_strFromUTF8(nullptr, 0, &utf16_length, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> utf16(static_cast<size_t>(utf16_length) + 1);
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  // Every ICU failure here and below falls back to ASCII-only lowering of the repaired text.
  if (U_FAILURE(status)) return to_ascii_lower(valid);

  // Lowercasing can grow the text (U+0130 becomes two code units); retry with the needed size.
  std::vector<UChar> lowered(utf16.size() * 2 + 4);
  status = U_ZERO_ERROR;
  // The empty locale name asks for ICU's root casing rules.
  int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                        utf16.data(), utf16_length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.resize(static_cast<size_t>(lowered_length) + 1);
    status = U_ZERO_ERROR;
    lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                  utf16.data(), utf16_length, "", &status);
  }
  if (U_FAILURE(status)) return to_ascii_lower(valid);

  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  // Measured, then converted into a string of exactly that length; with no room for a terminator
  // ICU may report U_STRING_NOT_TERMINATED_WARNING, which is accepted.
  u_strToUTF8(nullptr, 0, &out_length, lowered.data(), lowered_length, &status);
  std::string out(static_cast<size_t>(out_length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_length, &out_length, lowered.data(), lowered_length, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    return to_ascii_lower(valid);
  }
  return out;
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_white_space(next_scalar(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// For text ending in x then a lone 0x80, the step back reaches x, whose decode ends one byte short
// of `end`, so nothing is trimmed.
std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    const char32_t c = next_scalar(text, pos);
    // A stray continuation byte is no character of its own and never white space.
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Spaces and tabs are skipped in `text` only: a b\t c equals abc, but abc does not equal a bc.
bool equals_without_blanks(std::string_view text, std::string_view compact) {
  size_t matched = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (matched == compact.size() || compact[matched] != c) return false;
    ++matched;
  }
  return matched == compact.size();
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // The carriage return goes only before a found line feed: ab\r\ncd gives ab, while ab\r with no
  // line feed keeps it.
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// Strips trailing slashes and /. segments, then takes what follows the last slash: src/lib/./
// becomes src/lib/., then src/lib, giving lib; / and . give an empty view, and .. is kept.
std::string_view last_path_component(std::string_view path) {
  while (true) {
    if (ends_with(path, "/")) {
      path.remove_suffix(1);
    } else if (path == ".") {
      return {};
    } else if (ends_with(path, "/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One optional plus, then decimal digits to the end: +42 gives 42, while empty text, -1, 4x, ++1
// and values above 2^64 - 1 give nullopt through from_chars' error or early stop.
std::optional<uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* end = text.data() + text.size();
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace tw::text
