// The argument kind of the memory tools and the `remember` router beyond those of
// tw/mcp/arguments.h: lists of texts. Pure functions, any thread.
#pragma once

#include "tw/mcp/arguments.h"
#include "tw/mcp/jsonrpc.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp::args {

/// The text elements of an array member, in order, other elements skipped; empty when the
/// member is missing or not an array.
std::vector<std::string> get_string_list(const Json& arguments, std::string_view key);

}  // namespace tw::mcp::args
