// Private: character-level helpers shared by the text functions and the suggestions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::store::search {

/// The Unicode scalar values of UTF-8 text (each invalid sequence as U+FFFD).
std::u32string decode_scalars(std::string_view text);

/// The Levenshtein distance of `a` and `b` when it is at most `cap`, else `cap + 1` (computed
/// with two rows of the table, stopping once a whole row exceeds `cap`).
size_t capped_edit_distance(std::u32string_view a, std::u32string_view b, size_t cap);

}  // namespace tw::store::search
