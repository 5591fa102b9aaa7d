// C# adapter: reads names, access levels, doc comments, signatures, parameters, return types and
// using directives from nodes of the C# grammar. Free functions over a node and the file's whole
// content; no state, never fail, never log.
#pragma once

#include "languages/access_modifier.h"
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::csharp {

/// The declared name: the node's "name" field, else its first "identifier" child.
std::optional<std::string> class_name(TSNode node, std::string_view content);
/// Same as `class_name`.
std::optional<std::string> function_name(TSNode node, std::string_view content);

/// From the "modifier" children; Default when no access keyword is written.
AccessModifier extract_access_modifier(TSNode node, std::string_view content);

/// The "///" lines directly above (markers dropped), or any other comment directly above, whole.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);

/// The header up to the body, attributes included.
std::string extract_signature(TSNode node, std::string_view content);

/// (type, name) pairs of the "parameter" children; default values are never read.
std::vector<std::pair<std::string, std::string>> extract_parameters(TSNode node,
                                                                    std::string_view content);

/// The declared return type; none for constructors.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The namespace of a "using_directive" ("System.Text"; an alias keeps "Json = System.Text.Json").
std::optional<std::string> extract_using_directive(TSNode node, std::string_view content);

}  // namespace tw::languages::csharp
