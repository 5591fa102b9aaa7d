// What the code graph cannot see, said with every answer that counts or misses its edges.
#pragma once

#include <string_view>

namespace tw::mcp::tools_navigation {

/// The calls that are not edges of the graph, as the subject of a sentence.
inline constexpr std::string_view kUnseenCalls =
    "Calls through interfaces or function values, reflection, names built at run time and calls "
    "the index could not tie to one symbol";

}  // namespace tw::mcp::tools_navigation
