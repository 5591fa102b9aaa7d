// The log targets of the index library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::index {

inline constexpr std::string_view kIndexer = "tarn_wick_index::indexer";
inline constexpr std::string_view kWatcher = "tarn_wick_index::watcher";

}  // namespace tw::log_targets::index
