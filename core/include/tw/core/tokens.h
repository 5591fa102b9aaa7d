// The token estimate used wherever a budget is filled or output is measured.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tw {

/// ceil(bytes × 0.235), saturating at the largest unsigned 64-bit value.
inline uint64_t estimate_tokens_for_bytes(uint64_t bytes) {
  const double estimate = std::ceil(static_cast<double>(bytes) * 0.235);
  if (!(estimate < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(estimate);
}

inline uint64_t estimate_tokens(std::string_view text) {
  return estimate_tokens_for_bytes(text.size());
}

}  // namespace tw
