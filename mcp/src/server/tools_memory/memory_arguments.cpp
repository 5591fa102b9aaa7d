/*
 * Reads a JSON array member as a list of strings, dropping non-string elements; a missing or
 * non-array member gives an empty list.
 */
#include "server/tools_memory/memory_arguments.h"

#include "tw/mcp/arguments.h"

namespace tw::mcp::args {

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
