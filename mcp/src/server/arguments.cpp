/*
 * Reads typed values out of a tool call's JSON arguments and checks those arguments against a
 * tool's input schema. Every getter goes through member, which returns null for a non-object or a
 * missing key. Each getter therefore answers nullopt or an empty default instead of throwing on a
 * wrong kind. schema_fault first checks the schema's required names for presence and type
 * (required_fault), then each other given property (optional_fault, with range_fault and enum
 * checks); the first fault message wins. count_property writes kCountRanges bounds into schemas as
 * "minimum" and "maximum", which range_fault reads back.
 */
#include "tw/mcp/arguments.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tw::mcp::args {

// Missing or non-object params give an empty name and null arguments; a non-string name stays
// empty, and the arguments are kept as given, of any JSON kind.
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
  // A function-local static, so the reference returned for a non-object stays valid after the
  // call.
  static const Json kEmpty = Json::object();
  return arguments.is_object() ? arguments : kEmpty;
}

const Json* member(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  // The pointer aims into `arguments` and is valid only while that JSON value is not changed.
  return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::string> get_string(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

const Json& get_list(const Json& arguments, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* value = member(arguments, key);
  return value != nullptr && value->is_array() ? *value : kEmpty;
}

// Accepts a whole, non-negative number in any JSON form: 5 gives 5, 3.0 gives 3, while -1, 3.5,
// "5" and true all give nullopt.
std::optional<uint64_t> get_count(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer()) {
    const int64_t signed_value = value->get<int64_t>();
    // A negative value is refused before the cast, which would otherwise wrap it to a huge count.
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
  // The checks above keep the number finite, whole and below 2^64, so the cast keeps its value.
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
  // Tests whether a JSON value is of the kind `name` stands for; `words` is what a fault message
  // says.
  bool (*matches)(const Json& value);
};

// Only these four kinds are known. A schema type such as "object" or "integer" matches no row, so
// required_fault and optional_fault accept any value for it.
constexpr SchemaType kSchemaTypes[] = {
    {"string", "a string", [](const Json& v) { return v.is_string(); }},
    {"number", "a number", [](const Json& v) { return v.is_number(); }},
    {"array", "an array", [](const Json& v) { return v.is_array(); }},
    {"boolean", "a boolean", [](const Json& v) { return v.is_boolean(); }},
};

struct NamedRange {
  std::string_view key;
  CountRange range;
};

// Bounds are inclusive; count_range returns the first row whose key matches, and keys not listed
// have no bounds.
constexpr NamedRange kCountRanges[] = {
    {"depth", {0, 100}},        {"max_depth", {0, 100}},        {"limit", {0, 1000}},
    {"max_results", {0, 1000}}, {"max_suggestions", {0, 1000}}, {"max_tokens", {0, 1000000}},
};

// Whether a JSON number is a whole number from `min` to `max`, however large or small it is.
bool within(const Json& value, uint64_t min, uint64_t max) {
  // A JSON number may be stored unsigned, signed or as a double, so each form is compared on its
  // own terms.
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    return number >= min && number <= max;
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    // A negative integer fails before the cast to unsigned could turn it into a large value.
    return number >= 0 && static_cast<uint64_t>(number) >= min &&
           static_cast<uint64_t>(number) <= max;
  }
  // A double passes only when it is finite and whole: with bounds 0 to 100, 2.0 passes while 2.5,
  // NaN and 101.0 fail.
  const double number = value.get<double>();
  return std::isfinite(number) && number == std::floor(number) &&
         number >= static_cast<double>(min) && number <= static_cast<double>(max);
}

// The fault of a number outside its property's "minimum" and "maximum", when it has both.
std::optional<std::string> range_fault(std::string_view key, const Json& value,
                                       const Json& property) {
  const Json* min = member(property, "minimum");
  const Json* max = member(property, "maximum");
  // The range is checked only when the property has both bounds as unsigned integers and the value
  // is a number. For example, depth 200 against 0..100 gives "argument depth must be a whole
  // number from 0 to 100".
  if (min == nullptr || max == nullptr || !min->is_number_unsigned() ||
      !max->is_number_unsigned() || !value.is_number()) {
    return std::nullopt;
  }
  if (within(value, min->get<uint64_t>(), max->get<uint64_t>())) return std::nullopt;
  return fmt::format("argument {} must be a whole number from {} to {}", key, min->get<uint64_t>(),
                     max->get<uint64_t>());
}

}  // namespace

std::optional<CountRange> count_range(std::string_view key) {
  for (const NamedRange& named : kCountRanges) {
    if (named.key == key) return named.range;
  }
  return std::nullopt;
}

// A key with no kCountRanges row gets a bare number property, which range_fault then skips; an
// empty description is left out.
Json count_property(std::string_view key, std::string_view description) {
  Json property = {{"type", "number"}};
  if (const std::optional<CountRange> range = count_range(key)) {
    property["minimum"] = range->min;
    property["maximum"] = range->max;
  }
  if (!description.empty()) property["description"] = description;
  return property;
}

std::optional<std::string> required_fault(const Json& arguments, std::string_view key,
                                          std::string_view type) {
  const Json* value = member(arguments, key);
  // Absence is a fault whatever the type. A JSON null that is present is not absent: it fails a
  // known type such as "string".
  if (value == nullptr) return fmt::format("missing required argument: {}", key);
  for (const SchemaType& known : kSchemaTypes) {
    if (known.name != type) continue;
    if (known.matches(*value)) return std::nullopt;
    return fmt::format("argument {} must be {}", key, known.words);
  }
  // An empty or unknown type requires only that the key be present.
  return std::nullopt;
}

namespace {

// The fault of an optional argument that is given (JSON null counts as not given) against its
// property: its type, the type of an array's items, the values of an enum.
std::optional<std::string> optional_fault(std::string_view key, const Json& value,
                                          const Json& property) {
  // A property without a string "type" yields an empty type, which matches no known kind.
  const std::string type = get_string(property, "type").value_or("");
  const Json* items = member(property, "items");
  const std::string item_type = items != nullptr ? get_string(*items, "type").value_or("") : "";
  // An empty array passes; ["a", 1] fails as not an array of strings.
  if (type == "array" && item_type == "string") {
    const bool all_text =
        value.is_array() &&
        std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
    if (all_text) return std::nullopt;
    return fmt::format("argument {} must be an array of strings", key);
  }
  for (const SchemaType& known : kSchemaTypes) {
    if (known.name == type && !known.matches(value)) {
      return fmt::format("argument {} must be {}", key, known.words);
    }
  }
  // Range and enum come after the type check, so a value reaching them already has its declared
  // kind.
  if (auto fault = range_fault(key, value, property)) return fault;
  const Json* choices = member(property, "enum");
  if (choices == nullptr || !choices->is_array()) return std::nullopt;
  // Enum entries are compared as JSON values, so the text "5" does not match the number 5.
  if (std::find(choices->begin(), choices->end(), value) != choices->end()) return std::nullopt;
  std::string accepted;
  for (const Json& choice : *choices) {
    if (!accepted.empty()) accepted += ", ";
    // Text choices appear bare and others as JSON text, as in "argument detail must be one of:
    // minimal, standard, detailed".
    accepted += choice.is_string() ? choice.get<std::string>() : dump_json(choice);
  }
  return fmt::format("argument {} must be one of: {}", key, accepted);
}

bool is_required(const Json* required, std::string_view key) {
  // Only string entries of "required" can match a key.
  if (required == nullptr || !required->is_array()) return false;
  return std::any_of(required->begin(), required->end(),
                     [key](const Json& name) { return name.is_string() && name == key; });
}

}  // namespace

std::optional<std::string> schema_fault(const Json& input_schema, const Json& arguments) {
  const Json* required = member(input_schema, "required");
  const Json* properties = member(input_schema, "properties");
  if (required != nullptr && required->is_array()) {
    for (const Json& name : *required) {
      if (!name.is_string()) continue;
      const std::string key = name.get<std::string>();
      // A required name with no property of its own gets an empty type, so only its presence is
      // checked.
      const Json* property = properties != nullptr ? member(*properties, key) : nullptr;
      const std::string type =
          property != nullptr ? get_string(*property, "type").value_or("") : "";
      if (auto fault = required_fault(arguments, key, type)) return fault;
    }
  }
  if (properties == nullptr || !properties->is_object()) return std::nullopt;
  // Properties in name order: the first fault is the same whatever order the agent wrote.
  for (auto property = properties->begin(); property != properties->end(); ++property) {
    const std::string& key = property.key();
    // Required keys were checked for presence and type in the first pass and are not checked again
    // here.
    if (is_required(required, key)) continue;
    const Json* value = member(arguments, key);
    if (value == nullptr || value->is_null()) continue;
    if (auto fault = optional_fault(key, *value, *property)) return fault;
  }
  return std::nullopt;
}

// The first of "task", "query" and "symbol" that is present decides. {"task": 3, "query": "x"}
// gives nullopt, because the non-string task stops the search.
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
