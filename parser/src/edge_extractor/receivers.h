// The declared types of a file's local variables, parameters and fields (C#, Java, TypeScript,
// JavaScript), so that a call on one (`store.Find()`) names the type that owns the method.
#pragma once

#include "tw/core/language.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw::edge_extractor {

/// Declared names per scope of a walk: (scope, name) to the name of the declared type, empty when
/// the type is unknown or the scope declares the name with two different types. Scopes are the
/// walk's scope numbers; `parents` holds each one's enclosing scope (scope 0, the file, its own).
/// Names and types are views into the walked content.
struct DeclaredTypes {
  using Key = std::pair<size_t, std::string_view>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>{}(key.second) ^ (key.first * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<Key, std::string_view, KeyHash> by_scope_and_name;
  std::vector<size_t> parents{0};
};

/// Records the names a declaration node brings into `scope` with their types:
/// `T x`, `var x = new T(...)`, `x: T`, `const x = new T()`, parameters, loop and catch variables,
/// and the fields of C# and Java (a TypeScript field is reached through `this`, never by its bare
/// name). A name declared without a known type hides the same name of an enclosing scope.
void read_declaration(TSNode node, std::string_view content, Language language, size_t scope,
                      DeclaredTypes& types);

/// The type of `name` as seen from `scope`: declared in the scope itself or in one that encloses
/// it. None when the nearest declaration has no known type or there is none.
std::optional<std::string_view> declared_type(const DeclaredTypes& types, size_t scope,
                                              std::string_view name);

}  // namespace tw::edge_extractor
