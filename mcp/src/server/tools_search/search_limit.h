// The count arguments of the search tools, as the store and the analyses take them.
#pragma once

#include "tw/core/saturate.h"
#include "tw/mcp/arguments.h"

#include <cstdint>
#include <string_view>

namespace tw::mcp {

/// The "limit" member, or `fallback` when it is no count.
inline uint64_t limit_arg(const Json& arguments, uint64_t fallback) {
  return args::get_count(arguments, "limit").value_or(fallback);
}

/// A count as the store's signed row limit (saturating).
inline int64_t row_limit(uint64_t count) { return saturate_cast<int64_t>(count); }

}  // namespace tw::mcp
