// Durations written the way the run's log lines show them.
#pragma once

#include <chrono>
#include <string>

namespace tw {

/// Seconds with up to nine decimals, trailing zeros dropped, and the unit: "2.013s", "2s".
std::string duration_debug(std::chrono::nanoseconds elapsed);

}  // namespace tw
