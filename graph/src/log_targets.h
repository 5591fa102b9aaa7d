// The log targets of the graph library, each written once: the name a log line carries after its
// level. Their texts stay as they are, since readers of the logs select lines by them.
#pragma once

#include <string_view>

namespace tw::log_targets::graph {

inline constexpr std::string_view kGraph = "tarn_wick_graph::graph";
inline constexpr std::string_view kLoad = "tarn_wick_graph::load";
inline constexpr std::string_view kSymbols = "tarn_wick_graph::symbols";
inline constexpr std::string_view kImpact = "tarn_wick_graph::impact";
inline constexpr std::string_view kCentrality = "tarn_wick_graph::centrality";
inline constexpr std::string_view kTraversal = "tarn_wick_graph::traversal";

}  // namespace tw::log_targets::graph
