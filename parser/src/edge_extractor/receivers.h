// The declared types of a file's local variables, parameters and fields, so that a call on one
// (`store.Find()`) names the type that owns the method. A local declared without a type takes the
// type it is made of (`new T()`, `T::new()`, `T{}`) or, failing that, remembers the call that
// initialises it, whose declared return type the symbol table knows once every file is read.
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

/// What a declared name is known by: its type's name, or else the callee text of the call that
/// initialises it. Both empty when nothing is known. Views into the walked content.
struct Declared {
  std::string_view type;
  std::string_view call;
  /// What the type's name was written with: the package of Go's `b.Config`, else empty.
  std::string_view qualifier;
  bool known() const { return !type.empty() || !call.empty(); }
  friend bool operator==(const Declared&, const Declared&) = default;
};

/// Declared names per scope of a walk: (scope, name) to what the name is known by, nothing when
/// the scope declares the name twice with different origins. Scopes are the
/// walk's scope numbers; `parents` holds each one's enclosing scope (scope 0, the file, its own).
/// Names and types are views into the walked content.
struct DeclaredTypes {
  using Key = std::pair<size_t, std::string_view>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>{}(key.second) ^ (key.first * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<Key, Declared, KeyHash> by_scope_and_name;
  std::vector<size_t> parents{0};
  /// The fields of the file's types: the type's name, ".", the field's name, to what the field
  /// is known by (nothing when two declarations disagree).
  std::unordered_map<std::string, Declared> fields;
  /// While the walk reads a field declaration: the name of the type declaring it, else empty.
  std::string_view field_owner;
};

/// Records the names a declaration node brings into `scope` with their types:
/// `T x`, `var x = new T(...)`, `x: T`, `const x = new T()`, `let x = T::new()`, `x := T{}`,
/// `x := f()`, parameters, loop and catch variables, and the fields of C#, Java and C++ (a
/// TypeScript field is reached through `this`, never by its bare name). The fields of Go and Rust
/// structs, and every field while `types.field_owner` names its type, go into `types.fields`. A
/// name declared without a known type hides the same name of an enclosing scope.
void read_declaration(TSNode node, std::string_view content, Language language, size_t scope,
                      DeclaredTypes& types);

/// What the field `field` of the file's type `type` is known by; none when nothing is known.
std::optional<Declared> field_type(const DeclaredTypes& types, std::string_view type,
                                   std::string_view field);

/// The type a type text names: "T", "a.b.T", "a::T", "*T", "&mut T" and "T<U>" name T; "var",
/// arrays, tuples and other shapes name none (empty).
std::string_view named_type(std::string_view text);
/// The same, with what the name was written with: (qualifier, name), "b.T" giving ("b", "T") and
/// "a::b::T" giving ("a::b", "T"); both empty when the text names no type.
std::pair<std::string_view, std::string_view> split_named_type(std::string_view text);

/// Whether the byte may stand in a plain name of a receiver, field or type ("$" too, for
/// scripts).
bool is_name_byte(char c);

/// The target a Go type of another package gives its member when the table holds no such type:
/// the type as written with the package's last path piece, which ties to no symbol
/// (`bufio.Reader::ReadRune`).
std::string foreign_member(std::string_view package, std::string_view type,
                           std::string_view member);

/// What `name` is known by as seen from `scope`: declared in the scope itself or in one that
/// encloses it. None when the nearest declaration knows nothing or there is none.
std::optional<Declared> declared_type(const DeclaredTypes& types, size_t scope,
                                      std::string_view name);

}  // namespace tw::edge_extractor
