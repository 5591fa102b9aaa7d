/*
 * Turns a floating-point token amount into a whole count, clamped to the range of uint64_t.
 */
#include "tw/search/budget.h"

#include <cmath>
#include <limits>

namespace tw::search {

uint64_t saturating_floor(double value) {
  // The negated test also sends NaN to 0, along with zero and negative values.
  if (!(value > 0.0)) return 0;
  const double floored = std::floor(value);
  // The constant is 2^64; a floored value at or above it, infinity included, saturates to the
  // maximum.
  if (!(floored < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(floored);
}

}  // namespace tw::search
