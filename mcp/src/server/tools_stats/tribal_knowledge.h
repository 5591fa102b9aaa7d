// The tribal-knowledge report: functions and methods that are complex or long and have little
// documentation, riskiest first. Pure function, any thread.
#pragma once

#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp {

/// One function or method at risk: complex or long, with little documentation.
struct TribalRisk {
  double score = 0.0;
  const Symbol* node = nullptr;
  uint64_t lines = 0;
  uint64_t words = 0;
};

/// Candidates are functions and methods with complexity above 5 or more than 30 lines, scored
/// (0.3 × lines + 0.5 × complexity) ÷ (docstring words + 1); every candidate, highest score
/// first, ties in node order. The results point into `nodes`.
std::vector<TribalRisk> rank_tribal_risks(std::span<const Symbol> nodes);

/// "HIGH" above 10, "MEDIUM" above 5, else "LOW".
std::string_view tribal_risk_level(double score);

/// The report of `rank_tribal_risks`: at most `limit` of them; "No tribal knowledge risks
/// detected." when there is none.
std::string detect_tribal_knowledge(std::span<const Symbol> nodes, size_t limit);

}  // namespace tw::mcp
