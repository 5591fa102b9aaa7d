// The time one tree-sitter parse may take. Some grammars get stuck on a few hundred bytes of
// malformed text; a parse past the budget gives no tree, and the file is treated as unparseable.
#pragma once

#include <chrono>

namespace tw {

inline constexpr std::chrono::microseconds kParseBudget = std::chrono::seconds(10);

}  // namespace tw
