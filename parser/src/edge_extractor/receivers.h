// The declared types of a file's local variables, parameters and fields (C#, Java, TypeScript,
// JavaScript), so that a call on one (`store.Find()`) names the type that owns the method.
#pragma once

#include "tw/core/language.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tw::edge_extractor {

/// Declared names per scope: (scope, name) to the name of the declared type, empty when the
/// type is unknown or the scope declares the name with two different types.
struct DeclaredTypes {
  std::unordered_map<std::string, std::string> by_scope_and_name;
};

/// Records the names a declaration node brings into `scope` ("" at file level) with their types:
/// `T x`, `var x = new T(...)`, `x: T`, `const x = new T()`, parameters, and the fields of C# and
/// Java (a TypeScript field is reached through `this`, never by its bare name).
void read_declaration(TSNode node, std::string_view content, Language language,
                      std::string_view scope, DeclaredTypes& types);

/// The type of `name` as seen from `scope`: declared in the scope itself or in one that encloses
/// it ("A::B::m" sees "A::B", then "A", then the file level). None when the nearest declaration
/// has no known type or there is none.
std::optional<std::string_view> declared_type(const DeclaredTypes& types, std::string_view scope,
                                              std::string_view name);

}  // namespace tw::edge_extractor
