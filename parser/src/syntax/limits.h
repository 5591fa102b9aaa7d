// Limits that keep the extraction of pathological files linear.
#pragma once

#include <cstddef>

namespace tw::syntax {

/// Syntax depth (the root counts as 1) past which no symbol is made and no scope opened; the walks
/// themselves go on below it. Declarations nested ever deeper give ever longer qualified names,
/// quadratic in text, and the adapters' parent and sibling lookups descend from the root on every
/// call. No real source file nests this deep.
inline constexpr size_t kMaxSymbolDepth = 4096;

/// The text the call edges of one file may keep (callee and source), per byte of the file, on top
/// of `kCalleeTextSlack`; calls past it make no edge. Real files keep a few bytes per byte.
inline constexpr size_t kCalleeTextPerByte = 64;
inline constexpr size_t kCalleeTextSlack = size_t{1} << 20;

}  // namespace tw::syntax
