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

/// The name a function value (an arrow function or a function expression) is bound to: the
/// variable, property or member it is the value of.
struct Binding {
  std::string name;
  /// The "::"-joined segments the name is qualified by: "app" for app.use = function () {}; for a
  /// method, the type it belongs to.
  std::string owner;
  /// Assigned to X.prototype.m: a method of X.
  bool method = false;
  /// Assigned to exports.x or module.exports.x.
  bool exported = false;
  /// The declarator, assignment or pair that binds the function: the symbol's span.
  TSNode site{};
};

/// The binding of a function value, given its ancestors nearest first (at most three are read);
/// none for a function with no such name (an argument, a value assigned to this.x or to a
/// computed member).
std::optional<Binding> function_binding(TSNode function, const TSNode* ancestors, size_t count,
                                        std::string_view content);

/// The name a namespace or module block qualifies its declarations by ("A::B" for namespace A.B);
/// none for a module named by a string (declare module "x"), which qualifies nothing.
std::optional<std::string> namespace_name(TSNode node, std::string_view content);

}  // namespace tw::languages::typescript
