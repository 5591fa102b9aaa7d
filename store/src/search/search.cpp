// The text functions of symbol search: identifier variants, the FTS5 MATCH text, fuzzy terms,
// edit distance and edit variants.
#include "tw/store/search.h"

#include "tw/core/text.h"

#include "search/edit.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unicode/ustring.h>

namespace tw::store::search {

namespace {

// One byte is reserved per scalar, which is exact for ASCII and a lower bound otherwise.
std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

// The first character of the full lower- or upper-case mapping of `c` (root locale).
char32_t first_of_case_mapping(char32_t c, bool upper) {
  // ASCII is mapped directly, without calling into ICU.
  if (c < 0x80) {
    if (upper && c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (!upper && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return c;
  }
  UChar source[2];
  int32_t source_length = 0;
  UBool error = false;
  // A scalar needs at most two UTF-16 units (a surrogate pair). A value U16_APPEND cannot encode
  // sets `error`, and `c` is then returned unchanged.
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), error);
  if (error) return c;
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale string selects the root locale. A mapping longer than eight units fails with
  // a buffer error, and `c` is returned unchanged.
  const int32_t length = upper ? u_strToUpper(mapped, 8, source, source_length, "", &status)
                               : u_strToLower(mapped, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length <= 0) return c;
  UChar32 first = 0;
  int32_t index = 0;
  // Only the first code point is kept, so the upper-case mapping of "ß" ("SS") yields 'S'.
  U16_NEXT(mapped, index, length, first);
  return static_cast<char32_t>(first);
}

void push_unique(std::vector<std::string>& out, std::string value) {
  // Linear search keeps the first-insertion order; the lists are short.
  if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(std::move(value));
}

// An underscore goes before a capital unless it opens the text. Inside a run of capitals, one goes
// only before the last capital when a small letter follows. Trace for "HTTPServer": no break at H,
// T, T or P; a break at S, since 'e' follows. The result is "http_server".
std::string snake_case(const std::u32string& chars) {
  std::u32string out;
  out.reserve(chars.size() + 4);
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (i > 0 && text::is_uppercase(c)) {
      const bool previous_upper = text::is_uppercase(chars[i - 1]);
      const bool next_lower = i + 1 < chars.size() && text::is_lowercase(chars[i + 1]);
      if (!previous_upper || next_lower) out += U'_';
    }
    out += first_of_case_mapping(c, /*upper=*/false);
  }
  return encode(out);
}

std::string camel_case(std::string_view query) {
  // Without an underscore the query is returned as it is.
  if (query.find('_') == std::string_view::npos) return std::string(query);
  std::string out;
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t end = query.find('_', start);
    const std::string_view piece =
        query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The first piece keeps its case. Later empty pieces, from doubled or trailing underscores,
    // are dropped, so "get_user_id" gives "getUserId" and "_x" gives "X".
    if (first) {
      out += piece;
      first = false;
    } else if (!piece.empty()) {
      size_t pos = 0;
      const char32_t c = text::next_scalar(piece, pos);
      text::append_utf8(out, first_of_case_mapping(c, /*upper=*/true));
      // next_scalar has moved `pos` past the first scalar, so the rest is appended unchanged.
      out += piece.substr(pos);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Matched exactly against ASCII-lower-cased pieces by is_fts_stop_word; the array size must equal
// the entry count.
constexpr std::array<std::string_view, 36> kStopWords = {
    "a",    "an",   "as",   "by",    "in",    "is",    "of",    "on",      "or",
    "to",   "and",  "are",  "for",   "how",   "the",   "was",   "who",     "why",
    "code", "does", "file", "from",  "into",  "repo",  "that",  "this",    "were",
    "what", "when", "with", "files", "these", "those", "where", "project", "repository"};

bool is_term_char(char32_t c) { return c == U'_' || c == U'-' || text::is_alphanumeric(c); }

// Whether `c`, at byte `at` of `text`, parts the segments of a qualified name: ".", ":", "/", or
// the "-" of "->".
bool is_name_separator(std::string_view text, size_t at, char32_t c) {
  if (c == U'.' || c == U':' || c == U'/') return true;
  // The bounds check comes before reading the next byte; a lone "-" does not separate.
  return c == U'-' && at + 1 < text.size() && text[at + 1] == '>';
}

// Where a word starts inside a run of letters and digits: lower to upper ("aB"), the last of
// several capitals before a small letter ("HTTPServer"), and a change between letters and digits.
bool starts_inner_word(char32_t before, char32_t c, char32_t after) {
  const bool digit_before = text::is_numeric(before);
  // A change between digits and non-digits breaks first, so "v2" splits before '2' whatever the
  // case.
  if (digit_before != text::is_numeric(c)) return true;
  if (!text::is_uppercase(c)) return false;
  if (!text::is_uppercase(before)) return true;
  // An `after` of 0 marks the end of the text, so a final capital after a capital never breaks.
  return after != 0 && text::is_lowercase(after);
}

}  // namespace

// The output order is: the query, its snake_case form, its camelCase form, then lower-cased words
// split at "_" and before every capital. Words under two bytes and duplicates are dropped. Trace
// for "getUserID": "getUserID", "get_user_id", the camelCase form (equal to the query, so
// dropped), "get", "user"; "i" and "d" are too short.
std::vector<std::string> expand_query(std::string_view query) {
  std::vector<std::string> out;
  out.emplace_back(query);
  const std::u32string chars = decode_scalars(query);
  push_unique(out, snake_case(chars));
  push_unique(out, camel_case(query));

  std::u32string word;
  const auto finish_word = [&] {
    if (word.empty()) return;
    std::string lowered = text::to_lower(encode(word));
    if (lowered.size() >= 2) push_unique(out, std::move(lowered));
    word.clear();
  };
  for (char32_t c : chars) {
    if (c == U'_') {
      finish_word();
    } else if (text::is_uppercase(c)) {
      finish_word();
      word += c;
    } else {
      word += c;
    }
  }
  finish_word();
  return out;
}

// Alphanumeric runs are joined by single spaces, split further at inner word starts, and case is
// kept. The result is empty unless at least one inner break occurred: "applyDiscount" gives "apply
// Discount", but "foo_bar" gives "".
std::string name_words(std::string_view name) {
  const std::u32string chars = decode_scalars(name);
  std::string out;
  bool inner_break = false;
  bool in_word = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (!text::is_alphanumeric(c)) {
      in_word = false;
      continue;
    }
    const char32_t after = i + 1 < chars.size() ? chars[i + 1] : 0;
    // `in_word` implies i > 0, so chars[i - 1] is in range.
    const bool breaks = in_word && starts_inner_word(chars[i - 1], c, after);
    if (breaks) inner_break = true;
    if ((!in_word || breaks) && !out.empty()) out += ' ';
    text::append_utf8(out, c);
    in_word = true;
  }
  return inner_break ? out : std::string();
}

bool is_fts_stop_word(std::string_view lower_ascii_word) {
  return std::find(kStopWords.begin(), kStopWords.end(), lower_ascii_word) != kStopWords.end();
}

// Keeps at most kMaxFtsTerms white-space-separated pieces, each cut to kMaxFtsPieceBytes at a
// character boundary and joined by one space. Runs of white space add no empty pieces.
std::string bound_fts_text(std::string_view input) {
  std::string out;
  size_t pieces = 0;
  size_t pos = 0;
  while (pos < input.size() && pieces < kMaxFtsTerms) {
    size_t end = pos;
    while (end < input.size()) {
      size_t next = end;
      // Decodes from a copy so that `end` advances only past characters that are not white space.
      if (text::is_white_space(text::next_scalar(input, next))) break;
      end = next;
    }
    if (end > pos) {
      const std::string_view piece = input.substr(pos, end - pos);
      if (!out.empty()) out += ' ';
      out += piece.substr(0, text::floor_char_boundary(piece, kMaxFtsPieceBytes));
      ++pieces;
    }
    // Past the white space that ended the piece.
    if (end < input.size()) text::next_scalar(input, end);
    pos = end;
  }
  return out;
}

// Pieces end at white space and name separators. Inside a piece only alphanumerics and "_" are
// kept, and characters from the token after kMaxPhraseTokens on are dropped. Each non-empty piece
// that is not a stop word is quoted and joined with " OR ", up to kMaxFtsTerms pieces.
std::string sanitize_fts_query(std::string_view input) {
  std::string out;
  std::string piece;
  bool in_piece = false;
  size_t terms = 0;
  // Tokens begun in the piece so far; a "_" ends one.
  size_t tokens = 0;
  bool in_token = false;
  const auto finish_piece = [&] {
    if (in_piece && !piece.empty() && !is_fts_stop_word(text::to_ascii_lower(piece))) {
      if (!out.empty()) out += " OR ";
      // An FTS5 string: the piece holds no quotation mark, so no word is read as an operator.
      out += '"';
      out += piece;
      out += '"';
      ++terms;
    }
    piece.clear();
    in_piece = false;
    tokens = 0;
    in_token = false;
  };
  size_t pos = 0;
  while (pos < input.size() && terms < kMaxFtsTerms) {
    const size_t start = pos;
    const char32_t c = text::next_scalar(input, pos);
    if (text::is_white_space(c) || is_name_separator(input, start, c)) {
      finish_piece();
      continue;
    }
    in_piece = true;
    if (c == U'_') {
      in_token = false;
    } else if (text::is_alphanumeric(c)) {
      if (!in_token) ++tokens;
      in_token = true;
    } else {
      // Other punctuation is dropped without ending the piece, so "foo+bar" becomes the piece
      // "foobar".
      continue;
    }
    if (tokens <= kMaxPhraseTokens) piece.append(input.substr(start, pos - start));
  }
  // A piece in progress when the term cap is reached is discarded.
  if (terms < kMaxFtsTerms) finish_piece();
  return out;
}

// Splits at characters other than letters, digits, "_" and "-". Each piece has its edge "_" and
// "-" trimmed, and only pieces of 2 to 64 bytes are expanded. Distinct variants are collected in
// order until max_terms is reached.
std::vector<std::string> lookup_terms(std::string_view query, size_t max_terms) {
  std::vector<std::string> out;
  if (max_terms == 0) return out;
  size_t pos = 0;
  size_t piece_start = 0;
  while (true) {
    const bool at_end = pos >= query.size();
    size_t next = pos;
    // A space stands in at the end so that the last piece is flushed.
    const char32_t c = at_end ? U' ' : text::next_scalar(query, next);
    if (at_end || !is_term_char(c)) {
      std::string_view piece = query.substr(piece_start, pos - piece_start);
      while (!piece.empty() && (piece.front() == '_' || piece.front() == '-')) {
        piece.remove_prefix(1);
      }
      while (!piece.empty() && (piece.back() == '_' || piece.back() == '-')) piece.remove_suffix(1);
      if (piece.size() >= 2 && piece.size() <= 64) {
        for (std::string& variant : expand_query(piece)) {
          if (std::find(out.begin(), out.end(), variant) != out.end()) continue;
          out.push_back(std::move(variant));
          if (out.size() >= max_terms) return out;
        }
      }
      // `next` is past the separator, so the next piece starts after it.
      piece_start = next;
    }
    if (at_end) break;
    pos = next;
  }
  return out;
}

std::u32string decode_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out += text::next_scalar(text, pos);
  return out;
}

// The length gap is a lower bound of the distance. So is a row's minimum, since the minimum never
// decreases from row to row. Either bound above `cap` ends the work early: "kitten" to "sitting"
// gives 3 with cap 3, and 3 (cap + 1) with cap 2.
size_t capped_edit_distance(std::u32string_view a, std::u32string_view b, size_t cap) {
  const size_t length_gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (length_gap > cap) return cap + 1;
  // Two rows of the full table suffice: each cell needs only its row and the one above.
  std::vector<size_t> previous(b.size() + 1);
  std::vector<size_t> current(b.size() + 1);
  // The first row holds the distances from the empty prefix of `a`: 0, 1, … |b|.
  std::iota(previous.begin(), previous.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    size_t row_min = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({substitution, current[j - 1] + 1, previous[j] + 1});
      row_min = std::min(row_min, current[j]);
    }
    if (row_min > cap) return cap + 1;
    std::swap(previous, current);
  }
  // After the last swap `previous` holds the final row. For an empty `a` it is still the first
  // row, giving |b|.
  return std::min(previous[b.size()], cap + 1);
}

size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string x = decode_scalars(a);
  const std::u32string y = decode_scalars(b);
  // No distance exceeds the longer length, so this cap makes the result exact.
  return capped_edit_distance(x, y, std::max(x.size(), y.size()));
}

// Adjacent transpositions come first, then single deletions, each by position, skipping the term
// itself and repeats. Trace for "abb": "bab" (swapping the two b's gives the term), then "bb" and
// "ab" (the second "ab" is a repeat).
std::vector<std::string> generate_edit_variants(std::string_view term) {
  const std::u32string chars = decode_scalars(term);
  std::vector<std::string> out;
  std::vector<std::string> seen{std::string(term)};
  const auto add = [&](const std::u32string& candidate) {
    std::string text = encode(candidate);
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) return;
    seen.push_back(text);
    out.push_back(std::move(text));
  };
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    std::u32string swapped = chars;
    std::swap(swapped[i], swapped[i + 1]);
    add(swapped);
  }
  for (size_t i = 0; i < chars.size(); ++i) {
    std::u32string deleted = chars;
    deleted.erase(i, 1);
    add(deleted);
  }
  return out;
}

}  // namespace tw::store::search
