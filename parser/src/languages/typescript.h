// TypeScript and JavaScript adapter: names, signatures, parameters and return types of nodes of
// the TypeScript (or TSX) grammar. Free functions over a node and the file's whole content; no
// state, never fail, never log. Export tests and doc comments are node extraction's own rules.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::typescript {

/// The text of the first "type_identifier" or "identifier" child.
std::optional<std::string> class_name(TSNode node, std::string_view content);
/// The text of the first "identifier" or "property_identifier" child.
std::optional<std::string> function_name(TSNode node, std::string_view content);

/// Everything before the first "statement_block" or "class_body" child, trimmed; without one,
/// the node's first line, trimmed.
std::string extract_signature(TSNode node, std::string_view content);

/// (name, type) pairs of the first "formal_parameters" child. A parameter's name comes only from
/// its pattern (an identifier or a rest pattern), never from a default value; destructured and
/// "this" parameters are left out.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The "type_annotation" after the parameters, colons stripped and trimmed.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

}  // namespace tw::languages::typescript
