#include "tw/mcp/arguments.h"

#include <cmath>
#include <fmt/format.h>

namespace tw::mcp::args {

ToolCall tool_call(const std::optional<Json>& params) {
  ToolCall call;
  if (!params || !params->is_object()) return call;
  if (const Json* name = member(*params, "name"); name && name->is_string()) {
    call.name = name->get<std::string>();
  }
  if (const Json* arguments = member(*params, "arguments")) call.arguments = *arguments;
  return call;
}

const Json& as_object(const Json& arguments) {
  static const Json kEmpty = Json::object();
  return arguments.is_object() ? arguments : kEmpty;
}

const Json* member(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::string> get_string(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<uint64_t> get_count(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer()) {
    const int64_t signed_value = value->get<int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<uint64_t>(signed_value);
  }
  if (!value->is_number_float()) return std::nullopt;
  const double number = value->get<double>();
  // 2^64 is the first double that does not fit.
  if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0 ||
      number != std::floor(number)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(number);
}

std::optional<bool> get_flag(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

namespace {

// Whether `value` is of the JSON Schema type, and the words for it in a fault.
struct SchemaType {
  std::string_view name;
  std::string_view words;
  bool (*matches)(const Json& value);
};

constexpr SchemaType kSchemaTypes[] = {
    {"string", "a string", [](const Json& v) { return v.is_string(); }},
    {"number", "a number", [](const Json& v) { return v.is_number(); }},
    {"array", "an array", [](const Json& v) { return v.is_array(); }},
};

}  // namespace

std::optional<std::string> required_fault(const Json& arguments, std::string_view key,
                                          std::string_view type) {
  const Json* value = member(arguments, key);
  if (value == nullptr) return fmt::format("missing required argument: {}", key);
  for (const SchemaType& known : kSchemaTypes) {
    if (known.name != type) continue;
    if (known.matches(*value)) return std::nullopt;
    return fmt::format("argument {} must be {}", key, known.words);
  }
  return std::nullopt;
}

std::optional<std::string> schema_fault(const Json& input_schema, const Json& arguments) {
  const Json* required = member(input_schema, "required");
  if (required == nullptr || !required->is_array()) return std::nullopt;
  const Json* properties = member(input_schema, "properties");
  for (const Json& name : *required) {
    if (!name.is_string()) continue;
    const std::string key = name.get<std::string>();
    const Json* property = properties != nullptr ? member(*properties, key) : nullptr;
    const std::string type = property != nullptr ? get_string(*property, "type").value_or("") : "";
    if (auto fault = required_fault(arguments, key, type)) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> stat_query_text(const Json& arguments) {
  for (std::string_view key : {"task", "query", "symbol"}) {
    if (const Json* value = member(arguments, key)) {
      if (!value->is_string()) return std::nullopt;
      return value->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace tw::mcp::args
