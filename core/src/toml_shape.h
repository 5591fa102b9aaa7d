// A look at the shape of TOML text before the TOML reader builds its tables: the reader nests one
// table per part of a dotted key and recurses over that nesting, so a key of tens of thousands of
// parts overflows the stack. Private to core.
#pragma once

#include "tw/core/result.h"

#include <cstddef>
#include <string_view>

namespace tw::toml_shape {

/// Most parts of one key or table header ("a.b.c" has three).
inline constexpr size_t kMaxKeyParts = 128;
/// Deepest nesting of tables and arrays that the text may build, counting every part of the
/// dotted keys and headers on the way down.
inline constexpr size_t kMaxDepth = 512;

/// Fails with a Config error whose message names the line when the text holds a key of more than
/// `kMaxKeyParts` parts or nests deeper than `kMaxDepth`. Strings and comments are skipped; text
/// that is not valid TOML passes unless it breaks a bound, and is left to the reader.
Status check(std::string_view text);

}  // namespace tw::toml_shape
