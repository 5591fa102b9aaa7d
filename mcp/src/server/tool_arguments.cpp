// The one check of a call's arguments before its handler runs.
#include "tw/mcp/arguments.h"

#include "server/tool_table.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

bool has_kind(const Json& arguments, const RequiredArg& arg) {
  const Json* value = args::member(arguments, arg.key);
  if (value == nullptr) return false;
  return arg.kind == ArgKind::List ? value->is_array() : value->is_string();
}

}  // namespace

std::optional<std::string> argument_fault(const ToolRow& row, const Json& arguments) {
  // An advertised tool's schema names its required arguments with their types, and the values
  // its optional ones may take.
  if (const Json* schema = tools::input_schema(row.name)) {
    return args::schema_fault(*schema, arguments);
  }
  for (const RequiredArg& arg : row.required) {
    if (!arg.key.empty() && !has_kind(arguments, arg)) {
      return fmt::format("Missing '{}'", arg.key);
    }
  }
  return std::nullopt;
}

}  // namespace tw::mcp
