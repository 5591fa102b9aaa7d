/*
 * Formats an elapsed time as whole seconds plus a trimmed nine-digit fraction.
 */
#include "parser/durations.h"

#include <fmt/format.h>

namespace tw {

std::string duration_debug(std::chrono::nanoseconds elapsed) {
  // Negative durations are shown as zero.
  const int64_t total = elapsed.count() < 0 ? 0 : elapsed.count();
  const int64_t seconds = total / 1'000'000'000;
  int64_t fraction = total % 1'000'000'000;
  if (fraction == 0) return fmt::format("{}s", seconds);
  // For example, 2,013,000,000 ns leaves 13,000,000, padded to "013000000" and trimmed to "013",
  // giving "2.013s".
  std::string digits = fmt::format("{:09}", fraction);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return fmt::format("{}.{}s", seconds, digits);
}

}  // namespace tw
