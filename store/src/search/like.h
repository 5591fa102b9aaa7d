// Private: LIKE patterns over user text, and the in-memory equivalent of the engine's LIKE for
// literal prefix and substring patterns (ASCII letters compared without regard to case).
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tw::store::like
