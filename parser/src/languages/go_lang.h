// Go adapter: reads names, export status, doc comments, signatures, parameters, return types,
// method receivers and import paths from nodes of the Go grammar. Free functions over a node and
// the file's whole content; no state, never fail, never log.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::go_lang {

/// The text of the first "identifier" child (none for a "method_declaration").
std::optional<std::string> function_name(TSNode node, std::string_view content);
/// The name after the receiver of a "method_declaration".
std::optional<std::string> method_name(TSNode node, std::string_view content);
/// The name of the first "type_spec" or "type_alias" of a "type_declaration", or of such a spec
/// itself: "A" for type ( A int; B string ), "Id" for type Id = string.
std::optional<std::string> type_name(TSNode node, std::string_view content);
/// The text of the first "type_identifier" or "identifier" child.
std::optional<std::string> type_spec_name(TSNode node, std::string_view content);

/// The name of any declaration: a method's own name, else a function's, else a type's.
std::optional<std::string> declaration_name(TSNode node, std::string_view content);

/// The receiver's type name of a "method_declaration", without pointer marks and type
/// arguments: "Store" for func (s *Store[K]) Get(). None for any other node.
std::optional<std::string> receiver_type_name(TSNode node, std::string_view content);

/// True when the declared name (a method's own name included) begins with an uppercase letter.
bool is_exported(TSNode node, std::string_view content);

/// The comment lines ending directly above the declaration, trimmed, joined with a line feed.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);

/// The header up to the body; "Name struct" / "Name interface" for such type declarations and
/// specs, else the first line of the (first) type spec: "A int".
std::string extract_signature(TSNode node, std::string_view content);

/// (name, type) pairs; a, b int gives two pairs; unnamed parameters have an empty name.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The result type or parenthesized result list.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The (path, alias) pairs of an "import_declaration", in order.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_import_paths(
    TSNode node, std::string_view content);

}  // namespace tw::languages::go_lang
