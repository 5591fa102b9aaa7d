// The tribal-knowledge report: functions and methods that are complex or long and have little
// documentation, riskiest first. Pure function, any thread.
#pragma once

#include "tw/core/types.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tw::mcp {

/// Candidates are functions and methods with complexity above 5 or more than 30 lines, scored
/// (0.3 × lines + 0.5 × complexity) ÷ (docstring words + 1); at most `limit` of them, highest
/// score first, ties in node order. "No tribal knowledge risks detected." when there is none.
std::string detect_tribal_knowledge(std::span<const CodeNode> nodes, size_t limit);

}  // namespace tw::mcp
