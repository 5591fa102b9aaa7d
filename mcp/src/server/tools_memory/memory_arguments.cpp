#include "server/tools_memory/memory_arguments.h"

#include "tw/mcp/arguments.h"

namespace tw::mcp::args {

std::optional<bool> get_flag(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::vector<std::string> get_string_list(const Json& arguments, std::string_view key) {
  std::vector<std::string> out;
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_array()) return out;
  for (const Json& element : *value) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace tw::mcp::args
