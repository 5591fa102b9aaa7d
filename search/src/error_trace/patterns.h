// The fixed expressions of error trace resolution, compiled once per process on first use (a
// thread-safe one-time initialisation) and shared read-only afterwards.
#pragma once

#include "tw/core/regex.h"

#include <array>

namespace tw::error_trace {

/// File and line references: a Python frame's `File "a/b.py", line 3` (group 1 the file, group 2
/// the line), or file:line (group 3 the file, group 5 the line; a C# frame's ":line 42" counts).
const re2::RE2& file_line_re();

/// The five name expressions, each read at its group 1, in order.
const std::array<regex::Regex, 5>& func_patterns();

}  // namespace tw::error_trace
