// The one check of a call's arguments before its handler runs.
#include "tw/mcp/arguments.h"

#include "server/tool_table.h"

namespace tw::mcp {
namespace {

// Gives the JSON-schema property for one argument kind. A Count's property comes from
// `args::count_property` with the argument's key, so it matches how counts are described in the
// advertised schemas.
Json property(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Text:
      return {{"type", "string"}};
    case ArgKind::List:
      return {{"type", "array"}, {"items", {{"type", "string"}}}};
    case ArgKind::Count:
      return args::count_property(arg.key);
    case ArgKind::Flag:
      return {{"type", "boolean"}};
  }
  return Json::object();
}

}  // namespace

// A schema known to `tools::input_schema` wins. Otherwise one is built from the row, skipping the
// empty-key padding of its fixed-size arrays. For example, `trace_execution_path` gives properties
// from, to and max_depth, with "required" set to [from, to].
Json tool_schema(const ToolRow& row) {
  if (const Json* schema = tools::input_schema(row.name)) return *schema;
  Json properties = Json::object();
  Json required = Json::array();
  for (const ArgSpec& arg : row.required) {
    if (arg.key.empty()) continue;
    properties[std::string(arg.key)] = property(arg);
    required.push_back(arg.key);
  }
  for (const ArgSpec& arg : row.optional) {
    if (!arg.key.empty()) properties[std::string(arg.key)] = property(arg);
  }
  return {
      {"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

std::optional<std::string> argument_fault(const ToolRow& row, const Json& arguments) {
  return args::schema_fault(tool_schema(row), arguments);
}

}  // namespace tw::mcp
