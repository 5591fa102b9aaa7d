// C adapter: reads names, export status, doc comments, signatures, parameters, return types and
// include paths from nodes of the C grammar. Free functions over a node and the file's whole
// content; no state, never fail, never log. Declarator chains are followed with loops, so any
// nesting depth is safe.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::c_lang {

/// The declared name of a "function_definition" ("make" for int *make(void)).
std::optional<std::string> function_name(TSNode node, std::string_view content);

/// False only for a node with a "static" storage class specifier.
bool is_exported(TSNode node, std::string_view content);

/// The run of comments directly above the node, markers kept, joined with a line feed.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);

/// Everything before the body, trimmed; else the first line.
std::string extract_signature(TSNode node, std::string_view content);

/// (name, type) pairs; an unnamed parameter takes its type text as its name.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The type parts before the declarator, joined with a blank; pointer marks are left out.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The function's own "function_declarator" below the node, through pointer declarators; for a
/// function returning a function pointer, the one in the parentheses that holds the name.
std::optional<TSNode> find_function_declarator(TSNode node);
/// The identifier of the function declarator, through pointer declarators and parentheses.
std::optional<std::string> find_function_declarator_name(TSNode node, std::string_view content);
/// The identifier inside a (pointer or array) declarator, trimmed.
std::optional<std::string> find_identifier_in_declarator(TSNode node, std::string_view content);

/// The path of a "preproc_include" without its quotes or angle brackets.
std::optional<std::string> extract_include_path(TSNode node, std::string_view content);

}  // namespace tw::languages::c_lang
