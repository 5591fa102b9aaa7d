// The log target and step timing shared by the steps of an index run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tw::index::run {

inline constexpr std::string_view kTarget = "tarn_wick_index::indexer";

using Clock = std::chrono::steady_clock;

/// Whole milliseconds since `since`.
inline uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace tw::index::run
