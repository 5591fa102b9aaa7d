// The log targets of the core library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::core {

inline constexpr std::string_view kConfig = "tarn_wick_core::config";
inline constexpr std::string_view kLog = "tarn_wick_core::log";
inline constexpr std::string_view kSafeFile = "tarn_wick_core::safe_file";

}  // namespace tw::log_targets::core
