#include "edge_extractor/receivers.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <cstring>

namespace tw::edge_extractor {
namespace {

namespace util = languages::util;

// Enclosing scopes a receiver's declaration is looked for in: a method's locals, its class's fields
// and the file lie well within it, while a hostile file nesting scopes thousands deep would make
// every call walk them all.
constexpr size_t kMostEnclosingScopes = 64;

TSNode field_of(TSNode node, const char* name) {
  return ts_node_child_by_field_name(node, name, static_cast<uint32_t>(std::strlen(name)));
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The type a type node names: "T", "a.b.T" and "T<U>" name T; "var", arrays, tuples and
// anything else name none.
std::string_view type_name(TSNode type, std::string_view content) {
  if (ts_node_is_null(type)) return {};
  if (util::kind(type) == "type_annotation") {  // TypeScript's ": T"
    if (ts_node_named_child_count(type) == 0) return {};
    type = ts_node_named_child(type, 0);
  }
  const auto text = util::node_text(type, content);
  if (!text) return {};
  std::string_view name = text::trim(*text);
  name = name.substr(0, name.find('<'));
  for (const char c : name) {
    if (!is_name_byte(c) && c != '.') return {};
  }
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    name = name.substr(dot + 1);
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name == "var") return {};
  return name;
}

// The type a value is made of: `new T(...)`.
std::string_view created_type(TSNode value, std::string_view content) {
  if (ts_node_is_null(value)) return {};
  const std::string_view kind = util::kind(value);
  if (kind == "object_creation_expression") return type_name(field_of(value, "type"), content);
  if (kind == "new_expression") return type_name(field_of(value, "constructor"), content);
  return {};
}

void record(DeclaredTypes& types, size_t scope, TSNode name_node, std::string_view content,
            std::string_view type) {
  if (ts_node_is_null(name_node)) return;
  const auto name = util::node_text(name_node, content);
  if (!name || name->empty()) return;
  auto [entry, added] = types.by_scope_and_name.try_emplace({scope, *name}, type);
  if (!added && entry->second != type) entry->second = {};  // two types: neither is sure
}

// C#'s value of a declarator is its last named child other than the name.
TSNode csharp_value(TSNode declarator, TSNode name) {
  const uint32_t count = ts_node_named_child_count(declarator);
  if (count == 0) return {};
  const TSNode last = ts_node_named_child(declarator, count - 1);
  return ts_node_eq(last, name) ? TSNode{} : last;
}

// `T a, b = ...;` with its declarators as children (C# variable_declaration, Java local and
// field declarations). The type is read once: it stands before any number of declarators.
void declarators(TSNode node, std::string_view content, Language language, size_t scope,
                 DeclaredTypes& types) {
  const std::string_view declared = type_name(field_of(node, "type"), content);
  for (const TSNode child : util::children(node)) {
    if (util::kind(child) != "variable_declarator") continue;
    const TSNode name = field_of(child, "name");
    if (!declared.empty()) {
      record(types, scope, name, content, declared);
      continue;
    }
    const TSNode value =
        language == Language::CSharp ? csharp_value(child, name) : field_of(child, "value");
    record(types, scope, name, content, created_type(value, content));
  }
}

}  // namespace

void read_declaration(TSNode node, std::string_view content, Language language, size_t scope,
                      DeclaredTypes& types) {
  const std::string_view kind = util::kind(node);
  if (kind == "variable_declaration" || kind == "local_variable_declaration" ||
      kind == "field_declaration") {
    declarators(node, content, language, scope, types);
  } else if (kind == "parameter" || kind == "formal_parameter" || kind == "catch_declaration" ||
             kind == "catch_formal_parameter" || kind == "enhanced_for_statement") {
    record(types, scope, field_of(node, "name"), content,
           type_name(field_of(node, "type"), content));
  } else if (kind == "foreach_statement" || kind == "for_in_statement") {
    const TSNode name = field_of(node, "left");
    if (ts_node_is_null(name) || util::kind(name) != "identifier") return;
    record(types, scope, name, content, type_name(field_of(node, "type"), content));
  } else if (kind == "required_parameter" || kind == "optional_parameter") {
    TSNode name = field_of(node, "pattern");
    if (ts_node_is_null(name)) name = field_of(node, "name");
    if (ts_node_is_null(name) || util::kind(name) != "identifier") return;
    record(types, scope, name, content, type_name(field_of(node, "type"), content));
  } else if (kind == "variable_declarator") {
    const TSNode name = field_of(node, "name");
    if (ts_node_is_null(name) || ts_node_named_child_count(name) != 0) return;  // a pattern
    const std::string_view declared = type_name(field_of(node, "type"), content);
    record(types, scope, name, content,
           declared.empty() ? created_type(field_of(node, "value"), content) : declared);
  }
}

std::optional<std::string_view> declared_type(const DeclaredTypes& types, size_t scope,
                                              std::string_view name) {
  if (types.by_scope_and_name.empty()) return std::nullopt;
  for (size_t looked = 0; looked < kMostEnclosingScopes; ++looked) {
    if (auto it = types.by_scope_and_name.find({scope, name});
        it != types.by_scope_and_name.end()) {
      if (it->second.empty()) return std::nullopt;
      return it->second;
    }
    if (scope == 0 || scope >= types.parents.size()) return std::nullopt;
    scope = types.parents[scope];
  }
  return std::nullopt;
}

}  // namespace tw::edge_extractor
