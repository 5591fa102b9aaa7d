// The log targets of the store library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::store {

inline constexpr std::string_view kDb = "tarn_wick_store::db";
inline constexpr std::string_view kNodes = "tarn_wick_store::nodes";
inline constexpr std::string_view kEdges = "tarn_wick_store::edges";
inline constexpr std::string_view kFiles = "tarn_wick_store::files";
inline constexpr std::string_view kSearch = "tarn_wick_store::search";

}  // namespace tw::log_targets::store
