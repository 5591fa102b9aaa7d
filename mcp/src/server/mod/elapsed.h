// Whole milliseconds on the monotonic clock, for the server's timing log lines.
#pragma once

#include <chrono>
#include <cstdint>

namespace tw::mcp {

inline uint64_t ms_between(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

inline uint64_t ms_since(std::chrono::steady_clock::time_point from) {
  return ms_between(from, std::chrono::steady_clock::now());
}

}  // namespace tw::mcp
