#include "server/tools_stats/counts.h"

#include <algorithm>

namespace tw::mcp::stats {

std::vector<std::pair<std::string, uint64_t>> by_count(
    const std::map<std::string, uint64_t>& counts) {
  // The map gives name order; a stable sort on the count keeps it among ties.
  std::vector<std::pair<std::string, uint64_t>> out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

uint64_t span_lines(const Symbol& symbol) { return spanned_rows(symbol.span); }

}  // namespace tw::mcp::stats
