// Rule improvement: the project rules checked against the indexed code. Pure functions, any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// The last word of a PascalCase name: a word starts at every uppercase character (Unicode) that
/// does not begin the current word. UserService gives Service, XMLParser Parser, fooBar Bar,
/// parse parse; the empty name gives nothing. Invalid UTF-8 counts as U+FFFD.
std::optional<std::string> extract_pascal_suffix(std::string_view name);

}  // namespace tw::mcp
