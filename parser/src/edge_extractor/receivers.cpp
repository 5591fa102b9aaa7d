#include "edge_extractor/receivers.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"
#include "languages/code_only.h"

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

Declared typed(std::string_view type) { return {type, {}, {}}; }

bool is_simple_callee(std::string_view callee) {
  if (callee.empty()) return false;
  for (const char c : callee) {
    if (!is_name_byte(c) && c != '.' && c != ':') return false;
  }
  return true;
}

// The type a type node names: "T", "a.b.T", "a::T", "*T", "&mut T" and "T<U>" name T; "var",
// arrays, tuples and anything else name none. Go's `b.T` keeps its package as the qualifier.
Declared type_of(TSNode type, std::string_view content) {
  if (ts_node_is_null(type)) return {};
  if (util::kind(type) == "type_annotation") {  // TypeScript's ": T"
    if (ts_node_named_child_count(type) == 0) return {};
    type = ts_node_named_child(type, 0);
  }
  const auto text = util::node_text(type, content);
  if (!text) return {};
  const auto [qualifier, name] = split_named_type(*text);
  return {name, {}, qualifier};
}

// The callee text of a call node, when it is a plain or qualified name.
std::string_view called_name(TSNode call, std::string_view content) {
  if (ts_node_child_count(call) == 0) return {};
  const auto text = util::node_text(ts_node_child(call, 0), content);
  if (!text || !is_simple_callee(*text)) return {};
  return *text;
}

// What a value is made of: `new T(...)`, `T::new(...)`, `T{...}`, `&T{...}`, or else the call
// that makes it.
Declared made_of(TSNode value, std::string_view content) {
  if (ts_node_is_null(value)) return {};
  const std::string_view kind = util::kind(value);
  if (kind == "object_creation_expression") return type_of(field_of(value, "type"), content);
  if (kind == "new_expression") {
    const TSNode constructor = field_of(value, "constructor");
    return type_of(ts_node_is_null(constructor) ? field_of(value, "type") : constructor, content);
  }
  if (kind == "struct_expression") return type_of(field_of(value, "name"), content);
  if (kind == "composite_literal") return type_of(field_of(value, "type"), content);
  if (kind == "unary_expression" || kind == "reference_expression") {
    const TSNode operand = field_of(value, kind == "unary_expression" ? "operand" : "value");
    if (!ts_node_is_null(operand) && util::kind(operand) == "composite_literal") {
      return made_of(operand, content);
    }
    if (!ts_node_is_null(operand) && util::kind(operand) == "struct_expression") {
      return made_of(operand, content);
    }
    return {};
  }
  if (kind != "call_expression" && kind != "invocation_expression") return {};
  const std::string_view callee = called_name(value, content);
  if (const size_t colons = callee.rfind("::");
      colons != std::string_view::npos && callee.substr(colons + 2) == "new") {
    return typed(named_type(callee.substr(0, colons)));  // Rust's constructor `T::new(...)`
  }
  return {{}, callee, {}};
}

void record(DeclaredTypes& types, size_t scope, TSNode name_node, std::string_view content,
            Declared declared) {
  if (ts_node_is_null(name_node)) return;
  const auto name = util::node_text(name_node, content);
  if (!name || name->empty()) return;
  auto [entry, added] = types.by_scope_and_name.try_emplace({scope, *name}, declared);
  if (!added && entry->second != declared) entry->second = {};  // two origins: neither is sure
  if (types.field_owner.empty()) return;
  std::string key = std::string(types.field_owner) + "." + std::string(*name);
  auto [field, new_field] = types.fields.try_emplace(std::move(key), declared);
  if (!new_field && field->second != declared) field->second = {};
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
  const Declared declared = type_of(field_of(node, "type"), content);
  for (const TSNode child : util::children(node)) {
    if (util::kind(child) != "variable_declarator") continue;
    const TSNode name = field_of(child, "name");
    if (!declared.type.empty()) {
      record(types, scope, name, content, declared);
      continue;
    }
    const TSNode value =
        language == Language::CSharp ? csharp_value(child, name) : field_of(child, "value");
    record(types, scope, name, content, made_of(value, content));
  }
}

// The children of `node` under the field `name`, in order.
std::vector<TSNode> fields_of(TSNode node, const char* name) {
  std::vector<TSNode> out;
  const uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    const char* field = ts_node_field_name_for_child(node, i);
    if (field != nullptr && std::strcmp(field, name) == 0) out.push_back(ts_node_child(node, i));
  }
  return out;
}

// C++ `T a, *b, c(1);`, a member `T a;` or a parameter `T& a`: each declarator's name, through
// pointer, reference and initialising declarators; `auto a = ...` takes what its value is made of.
void cpp_declarators(TSNode node, std::string_view content, size_t scope, DeclaredTypes& types) {
  const TSNode type = field_of(node, "type");
  const bool deduced = !ts_node_is_null(type) && util::kind(type) == "placeholder_type_specifier";
  const Declared declared = deduced ? Declared{} : type_of(type, content);
  for (TSNode declarator : fields_of(node, "declarator")) {
    TSNode value{};
    for (size_t unwrapped = 0; unwrapped < 4; ++unwrapped) {
      const std::string_view kind = util::kind(declarator);
      if (kind == "init_declarator") value = field_of(declarator, "value");
      if (kind != "init_declarator" && kind != "pointer_declarator" &&
          kind != "reference_declarator") {
        break;
      }
      const TSNode inner = field_of(declarator, "declarator");
      if (ts_node_is_null(inner)) break;
      declarator = inner;
    }
    const std::string_view kind = util::kind(declarator);
    if (kind != "identifier" && kind != "field_identifier") continue;
    record(types, scope, declarator, content, deduced ? made_of(value, content) : declared);
  }
}

// Go `a, b := f(), T{}`: names and values pair by position; a name without its own value (a
// call giving two results) knows nothing.
void go_short_declaration(TSNode node, std::string_view content, size_t scope,
                          DeclaredTypes& types) {
  const TSNode left = field_of(node, "left");
  const TSNode right = field_of(node, "right");
  if (ts_node_is_null(left) || ts_node_is_null(right)) return;
  const uint32_t names = ts_node_named_child_count(left);
  const uint32_t values = ts_node_named_child_count(right);
  for (uint32_t i = 0; i < names; ++i) {
    const TSNode name = ts_node_named_child(left, i);
    if (util::kind(name) != "identifier") continue;
    record(types, scope, name, content,
           names == values ? made_of(ts_node_named_child(right, i), content) : Declared{});
  }
}

// Go `var a T` or `var a = f()`, and a parameter `a, b T`.
void go_names(TSNode node, std::string_view content, size_t scope, DeclaredTypes& types) {
  const std::vector<TSNode> names = fields_of(node, "name");
  const Declared declared = type_of(field_of(node, "type"), content);
  const TSNode value = field_of(node, "value");
  for (size_t i = 0; i < names.size(); ++i) {
    Declared known = declared;
    if (declared.type.empty() && !ts_node_is_null(value) && names.size() == 1 &&
        ts_node_named_child_count(value) == 1) {
      known = made_of(ts_node_named_child(value, 0), content);
    }
    record(types, scope, names[i], content, known);
  }
}

// Rust `let a: T = ...`, `let mut a = T::new()` and a parameter `a: &T`.
void rust_binding(TSNode node, std::string_view content, size_t scope, DeclaredTypes& types) {
  const TSNode pattern = field_of(node, "pattern");
  if (ts_node_is_null(pattern) || util::kind(pattern) != "identifier") return;
  const Declared declared = type_of(field_of(node, "type"), content);
  record(types, scope, pattern, content,
         declared.type.empty() ? made_of(field_of(node, "value"), content) : declared);
}

}  // namespace

bool is_name_byte(char c) { return languages::is_word_byte(c) || c == '$'; }

std::string foreign_member(std::string_view package, std::string_view type,
                           std::string_view member) {
  const size_t slash = package.rfind('/');
  const std::string_view piece =
      slash == std::string_view::npos ? package : package.substr(slash + 1);
  return std::string(piece) + "." + std::string(type) + "::" + std::string(member);
}

std::string_view named_type(std::string_view text) { return split_named_type(text).second; }

std::pair<std::string_view, std::string_view> split_named_type(std::string_view text) {
  std::string_view name = text::trim(text);
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view prefix : {"&", "*", "mut ", "const "}) {
      if (name.starts_with(prefix)) {
        name = text::trim(name.substr(prefix.size()));
        stripped = true;
      }
    }
  }
  while (!name.empty() && (name.back() == '*' || name.back() == '&' || name.back() == ' ')) {
    name.remove_suffix(1);
  }
  name = name.substr(0, name.find('<'));
  for (const char c : name) {
    if (!is_name_byte(c) && c != '.' && c != ':') return {};
  }
  std::string_view qualifier;
  if (const size_t cut = name.find_last_of(".:"); cut != std::string_view::npos) {
    qualifier = name.substr(0, cut);
    while (!qualifier.empty() && qualifier.back() == ':') qualifier.remove_suffix(1);
    name = name.substr(cut + 1);
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name == "var") return {};
  return {qualifier, name};
}

void read_declaration(TSNode node, std::string_view content, Language language, size_t scope,
                      DeclaredTypes& types) {
  const std::string_view kind = util::kind(node);
  if (language == Language::Cpp) {
    cpp_declarators(node, content, scope, types);
  } else if (kind == "let_declaration" || (language == Language::Rust && kind == "parameter")) {
    rust_binding(node, content, scope, types);
  } else if (kind == "short_var_declaration") {
    go_short_declaration(node, content, scope, types);
  } else if (kind == "var_spec" || kind == "parameter_declaration" ||
             (kind == "field_declaration" && !types.field_owner.empty() &&
              (language == Language::Go || language == Language::Rust))) {
    go_names(node, content, scope, types);
  } else if (kind == "variable_declaration" || kind == "local_variable_declaration" ||
             kind == "field_declaration") {
    declarators(node, content, language, scope, types);
  } else if (kind == "parameter" || kind == "formal_parameter" || kind == "catch_declaration" ||
             kind == "catch_formal_parameter" || kind == "enhanced_for_statement") {
    record(types, scope, field_of(node, "name"), content, type_of(field_of(node, "type"), content));
  } else if (kind == "foreach_statement" || kind == "for_in_statement") {
    const TSNode name = field_of(node, "left");
    if (ts_node_is_null(name) || util::kind(name) != "identifier") return;
    record(types, scope, name, content, type_of(field_of(node, "type"), content));
  } else if (kind == "required_parameter" || kind == "optional_parameter") {
    TSNode name = field_of(node, "pattern");
    if (ts_node_is_null(name)) name = field_of(node, "name");
    if (ts_node_is_null(name) || util::kind(name) != "identifier") return;
    record(types, scope, name, content, type_of(field_of(node, "type"), content));
  } else if (kind == "variable_declarator") {
    const TSNode name = field_of(node, "name");
    if (ts_node_is_null(name) || ts_node_named_child_count(name) != 0) return;  // a pattern
    const Declared declared = type_of(field_of(node, "type"), content);
    record(types, scope, name, content,
           declared.type.empty() ? made_of(field_of(node, "value"), content) : declared);
  }
}

std::optional<Declared> declared_type(const DeclaredTypes& types, size_t scope,
                                      std::string_view name) {
  if (types.by_scope_and_name.empty()) return std::nullopt;
  for (size_t looked = 0; looked < kMostEnclosingScopes; ++looked) {
    if (auto it = types.by_scope_and_name.find({scope, name});
        it != types.by_scope_and_name.end()) {
      if (!it->second.known()) return std::nullopt;
      return it->second;
    }
    if (scope == 0 || scope >= types.parents.size()) return std::nullopt;
    scope = types.parents[scope];
  }
  return std::nullopt;
}

std::optional<Declared> field_type(const DeclaredTypes& types, std::string_view type,
                                   std::string_view field) {
  if (types.fields.empty()) return std::nullopt;
  const auto it = types.fields.find(std::string(type) + "." + std::string(field));
  if (it == types.fields.end() || !it->second.known()) return std::nullopt;
  return it->second;
}

}  // namespace tw::edge_extractor
