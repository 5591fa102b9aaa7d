// Whole milliseconds on the monotonic clock, for timing log lines.
#pragma once

#include <chrono>
#include <cstdint>

namespace tw {

/// Whole milliseconds from `from` to `to`.
inline uint64_t elapsed_ms(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

/// Whole milliseconds since `since`.
inline uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return elapsed_ms(since, std::chrono::steady_clock::now());
}

}  // namespace tw
