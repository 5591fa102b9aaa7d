// Reading tool arguments. An agent may send any JSON value as `arguments`, so every handler reads
// them through these accessors, which treat anything but an object as the empty object and a
// member of the wrong kind as absent. Pure functions, any thread.
#pragma once

#include "tw/mcp/jsonrpc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp::args {

/// The tool name and arguments of a "tools/call" request.
struct ToolCall {
  /// The params member "name" when it is text, else empty.
  std::string name;
  /// A copy of the params member "arguments" of whatever kind; the empty object when missing.
  Json arguments = Json::object();
};

/// Splits the params of "tools/call"; absent params or params that are not an object give the
/// empty name and the empty object.
ToolCall tool_call(const std::optional<Json>& params);

/// The arguments when they are an object, else the empty object.
const Json& as_object(const Json& arguments);

/// The member (JSON null included), or null when it is missing or the arguments are no object.
const Json* member(const Json& arguments, std::string_view key);

/// A text member; absent when missing or not text.
std::optional<std::string> get_string(const Json& arguments, std::string_view key);

/// A list member; the empty array when missing or not an array.
const Json& get_list(const Json& arguments, std::string_view key);

/// A count: a JSON integer, or a number without fractional part (5.0, 1e3), that is not negative
/// and fits 64 bits; anything else (negative, fractional, too large, text, bool) is absent.
std::optional<uint64_t> get_count(const Json& arguments, std::string_view key);

/// A flag: a JSON boolean; anything else is absent.
std::optional<bool> get_flag(const Json& arguments, std::string_view key);

/// The values a count argument may take.
struct CountRange {
  uint64_t min = 0;
  uint64_t max = 0;
};

/// The range of the count argument of that name, the same in every tool: "depth" and
/// "max_depth" 0 to 100; "limit", "max_results" and "max_suggestions" 0 to 1000; "max_tokens" 0
/// to 1000000. None for another name.
std::optional<CountRange> count_range(std::string_view key);

/// The JSON Schema property of a count argument: a "number" with the "minimum" and "maximum" of
/// its range, and the description when one is given.
Json count_property(std::string_view key, std::string_view description = {});

/// The error text of a required argument that is missing ("missing required argument: {key}")
/// or not of the JSON Schema `type` ("string", "number" or "array"; another type is not checked):
/// "argument {key} must be {a string}". None when it is present with that type.
std::optional<std::string> required_fault(const Json& arguments, std::string_view key,
                                          std::string_view type);

/// The fault of the first name in the "required" list of a tool's input schema, checked against
/// the "type" of its property; then, in name order, of the first optional argument that is given
/// (not null) and is not of its property's "type" ("argument {key} must be a number", "... must
/// be a boolean", "... must be an array of strings" for string items), not a whole number within
/// its "minimum" and "maximum" ("argument {key} must be a whole number from {min} to {max}"),
/// whatever its size, or not among its "enum" ("argument {key} must be one of: {values}"). None
/// when every argument keeps to the schema. Arguments that are not an object have no members.
std::optional<std::string> schema_fault(const Json& input_schema, const Json& arguments);

/// The query text recorded with a tool's statistics: the first of "task", "query" and "symbol"
/// that is present, when it is text; none when that member is of another kind.
std::optional<std::string> stat_query_text(const Json& arguments);

}  // namespace tw::mcp::args
