// The log targets of the search library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::search {

inline constexpr std::string_view kHybrid = "tarn_wick_search::hybrid";
inline constexpr std::string_view kPipeline = "tarn_wick_search::pipeline";

}  // namespace tw::log_targets::search
