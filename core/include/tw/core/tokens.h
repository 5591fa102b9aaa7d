// The token estimate used wherever a budget is filled or output is measured, and the share an
// output saves.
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

/// How much smaller `after` is than `before`, in whole percent: (1 - after / before) x 100
/// truncated; 0 when `after` is not smaller or `before` is 0.
inline uint32_t reduction_percent(uint64_t before, uint64_t after) {
  const double percent = (1.0 - static_cast<double>(after) / static_cast<double>(before)) * 100.0;
  if (!(percent > 0.0)) return 0;
  return static_cast<uint32_t>(percent);
}

}  // namespace tw
