// Bringing an unsigned count to a narrower or signed integer type without wrapping: a value the
// type cannot hold becomes its largest value. Pure, any thread.
#pragma once

#include <limits>
#include <type_traits>
#include <utility>

namespace tw {

/// `value` as `To`, or the largest `To` when `value` is larger.
template <class To, class From>
constexpr To saturate_cast(From value) {
  static_assert(std::is_integral_v<To> && std::is_unsigned_v<From>, "an unsigned count");
  constexpr To kMax = std::numeric_limits<To>::max();
  return std::cmp_greater(value, kMax) ? kMax : static_cast<To>(value);
}

}  // namespace tw
