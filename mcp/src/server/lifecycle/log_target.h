// The log target of the server's own events.
#pragma once

#include <string_view>

namespace tw::mcp {

inline constexpr std::string_view kServerTarget = "tarn_wick_mcp::server";

}  // namespace tw::mcp
