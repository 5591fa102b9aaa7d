// C++ adapter: reads names, export status, doc comments, signatures, parameters, return types,
// includes and using declarations from nodes of the C++ grammar. Free functions over a node and
// the file's whole content; no state, never fail, never log. Declarator chains are followed with
// loops, so any nesting depth is safe.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::cpp_lang {

/// Whether the node names something it does not define, so that it makes no symbol: a class or
/// struct specifier without a body (`class Widget;`, the type of `struct stat st;`) or a deleted
/// function (`Widget(const Widget&) = delete;`).
bool declares_only(TSNode node);

/// The text of the first "type_identifier" or "identifier" child of a class or struct specifier.
std::optional<std::string> class_name(TSNode node, std::string_view content);

/// The declared name of a "function_definition" without any qualifier: "run" for
/// void ns::A::run(), "~Shape" for Shape::~Shape(), "operator==" for an operator.
std::optional<std::string> function_name(TSNode node, std::string_view content);

/// For an out-of-class definition, the name component right before the declared name, without
/// template arguments: "A" for void ns::A::run(), "Shape" for Shape::~Shape(), "Box" for
/// Box<T>::get(). None when the declared name is not qualified. Node extraction makes such a
/// definition a method of the class of that name when the file declares one.
std::optional<std::string> qualified_parent(TSNode node, std::string_view content);

/// For an out-of-class definition, every qualifier before the declared name, template
/// arguments left out: "ns::A" for void ns::A::run(), "Box" for Box<T>::get(). None when the
/// declared name is not qualified.
std::optional<std::string> qualified_owner(TSNode node, std::string_view content);

/// For a block written with a test macro (`TEST(Suite, Name) { }`, `TEST_F`, `TYPED_TEST`: a
/// definition named in capitals whose parameters are bare names), those names: ("Suite",
/// "Name"). None for any other definition.
std::optional<std::pair<std::string, std::string>> macro_block_names(TSNode node,
                                                                     std::string_view content);

/// The name of a "namespace_definition" ("shop", or "a::b" for namespace a::b); none for an
/// anonymous namespace or another node. The namespace's symbols are qualified by it.
std::optional<std::string> namespace_name(TSNode node, std::string_view content);

/// Members in a class body follow the access specifiers (struct default public, class default
/// private); anything else is exported unless declared static.
bool is_exported(TSNode node, std::string_view content);

/// The run of comments directly above the node (for a template, above its template line),
/// markers kept, joined with a line feed.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);

/// Everything before the body (function body or class member list), trimmed; else the first line.
std::string extract_signature(TSNode node, std::string_view content);

/// (name, type) pairs; an unnamed parameter takes its type text as its name; defaults skipped.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The type parts before the declarator, joined with a blank; pointer and reference marks are
/// left out.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The function's own "function_declarator" below the node, through pointer and reference
/// declarators; for a function returning a function pointer, the one in the parentheses that
/// holds the name.
std::optional<TSNode> find_function_declarator_node(TSNode node);
/// The unqualified name in the function declarator (the last component of a qualified name, the
/// template's name of a specialisation), through pointer and reference declarators, parentheses
/// and attributes.
std::optional<std::string> find_function_declarator_name(TSNode node, std::string_view content);
/// The identifier inside a (pointer, reference or array) declarator, trimmed.
std::optional<std::string> find_identifier_in_declarator(TSNode node, std::string_view content);

/// The path of a "preproc_include" without its quotes or angle brackets.
std::optional<std::string> extract_include_path(TSNode node, std::string_view content);
/// The target of a "using_declaration": "std::vector", or "std" for using namespace std.
std::optional<std::string> extract_using_target(TSNode node, std::string_view content);

}  // namespace tw::languages::cpp_lang
