// Java adapter: reads names, access levels, Javadoc, signatures, parameters, return types and
// import paths from nodes of the Java grammar. Free functions over a node and the file's whole
// content; no state, never fail, never log.
#pragma once

#include "languages/access_modifier.h"
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::java {

/// The text of the first "identifier" child.
std::optional<std::string> class_name(TSNode node, std::string_view content);
/// Same as `class_name` (a method's return type is a node of its own, so this is its name).
std::optional<std::string> method_name(TSNode node, std::string_view content);

/// From the "modifiers" child: public, else protected, else private, else Default.
AccessModifier extract_access_modifier(TSNode node, std::string_view content);

/// The Javadoc block (cleaned) or the run of line comments directly above the declaration.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);
/// Drops the comment markers and leading stars of a Javadoc block.
std::string clean_javadoc(std::string_view text);

/// Trimmed annotation texts of the "modifiers" child, source order.
std::vector<std::string> extract_annotations(TSNode node, std::string_view content);

/// The annotations of the leading annotation-only lines, one per line, then the declaration
/// up to its body (an annotation sharing the declaration's line stays in it); without a body,
/// the first line of the declaration.
std::string extract_signature(TSNode node, std::string_view content);

/// (type, name) pairs; a spread parameter's type ends with "...".
std::vector<std::pair<std::string, std::string>> extract_parameters(TSNode node,
                                                                    std::string_view content);

/// The declared return type; none for constructors.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The imported path of an "import_declaration" ("java.util.List", "java.lang.Math.max").
std::optional<std::string> extract_import_path(TSNode node, std::string_view content);

}  // namespace tw::languages::java
