/*
 * Builds the tools/list answer from the tool table and serves each tool's input schema from one
 * list built once, with no config or counts.
 */
#include "tw/mcp/tools.h"

#include "server/tool_table.h"

namespace tw::mcp::tools {

Json list_tools(const Config* config, std::optional<IndexCounts> counts) {
  Json tools = Json::array();
  for (const ToolRow& row : tool_rows()) {
    // Rows with no catalogue function are left out of the list.
    if (row.catalogue == nullptr) continue;
    Json entry = row.catalogue(config, counts);
    Json required = Json::array();
    for (const ArgSpec& arg : row.required) {
      if (!arg.key.empty()) required.push_back(arg.key);
    }
    // Required keys from the table replace any list the catalogue entry set, and are added only
    // when there is at least one.
    if (!required.empty()) entry["inputSchema"]["required"] = std::move(required);
    entry["name"] = row.name;
    tools.push_back(std::move(entry));
  }
  return {{"tools", std::move(tools)}};
}

const Json* input_schema(std::string_view tool) {
  // Built on the first call and then kept; the schemas never reflect a config.
  static const Json kTools = list_tools(nullptr, std::nullopt).at("tools");
  for (const Json& listed : kTools) {
    if (listed.at("name") == tool) return &listed.at("inputSchema");
  }
  return nullptr;
}

}  // namespace tw::mcp::tools
