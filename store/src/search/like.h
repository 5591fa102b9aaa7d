// Private: LIKE patterns over user text, and the in-memory equivalent of the engine's LIKE for
// literal prefix and substring patterns (ASCII letters compared without regard to case).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::like {

/// The escape character of every LIKE pattern the store binds (`LIKE ?n ESCAPE '\'`).
inline constexpr char kEscape = '\\';

/// `text` with "%", "_" and the escape character escaped, so that it matches only itself.
std::string escape(std::string_view text);

/// ASCII letters lower-cased, every other byte unchanged: the folding of the engine's LIKE.
inline char fold_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline void fold_ascii(std::string& text) {
  for (char& c : text) c = fold_ascii(c);
}

/// Whether `name` starts with `folded_term` (both folded).
inline bool folded_prefix(std::string_view folded_name, std::string_view folded_term) {
  return folded_name.substr(0, folded_term.size()) == folded_term;
}

/// Whether `name` contains `folded_term` (both folded).
inline bool folded_contains(std::string_view folded_name, std::string_view folded_term) {
  return folded_name.find(folded_term) != std::string_view::npos;
}

/// A range of texts in byte order: from `low` (included) to `high` (excluded).
struct TextRange {
  std::string low;
  std::string high;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

/// Ranges, in byte order and disjoint, that hold every text the LIKE pattern of the literal
/// `prefix` followed by "%" matches: one per spelling of the prefix's leading ASCII bytes (up to
/// `max_letters` letters, each in either case), since the engine's LIKE matches an ASCII
/// character only with itself or, for a letter, its other case. Empty when the prefix does not
/// begin with an ASCII byte other than NUL (there is nothing to narrow by).
std::vector<TextRange> prefix_ranges(std::string_view prefix, size_t max_letters);

}  // namespace tw::store::like
