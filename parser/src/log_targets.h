// The log targets of the parser library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::parser {

inline constexpr std::string_view kParser = "tarn_wick_parser::parser";
inline constexpr std::string_view kSkeleton = "tarn_wick_parser::skeleton";
inline constexpr std::string_view kEdgeExtractor = "tarn_wick_parser::edge_extractor";

}  // namespace tw::log_targets::parser
