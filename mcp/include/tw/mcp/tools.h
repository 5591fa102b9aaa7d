// The tool catalogue: the result of "tools/list", the seven tools advertised to an agent with
// their descriptions and argument schemas. The descriptions of `context` and `search` carry the
// index counts and the project rules. Pure; rebuilt on every call; any thread.
#pragma once

#include "tw/core/config.h"
#include "tw/mcp/jsonrpc.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::mcp::tools {

/// The index counts of the repository named in the `context` description.
struct IndexCounts {
  uint64_t files = 0;
  uint64_t symbols = 0;
  uint64_t edges = 0;
};

/// {"tools": [...]} with context, search, navigate, remember, status, find_duplicates and
/// improve_rules in this order. Only the rules of `config` are read; either input may be absent.
Json list_tools(const Config* config, std::optional<IndexCounts> counts);

/// The "inputSchema" that "tools/list" gives the named tool, or null for a name it does not list.
/// Built once; the schemas depend on nothing of the repository.
const Json* input_schema(std::string_view tool);

}  // namespace tw::mcp::tools
