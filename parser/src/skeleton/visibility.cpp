#include "tw/core/text.h"

#include "skeleton/render.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::skeleton {

namespace {

bool has_child(TSNode node, std::string_view kind) {
  for (const Child& child : children(node)) {
    if (kind_of(child.node) == kind) return true;
  }
  return false;
}

// A Java member: `public` among its modifiers, which also hold its annotations.
bool java_public(TSNode member) {
  for (const Child& child : children(member)) {
    if (kind_of(child.node) == "modifiers") return has_child(child.node, "public");
  }
  return false;
}

// A C#, TypeScript or JavaScript member: a `public` modifier among its children, which also hold
// its attributes or decorators.
bool modifier_public(TSNode member, std::string_view modifier_kind, const Context& ctx) {
  for (const Child& child : children(member)) {
    if (kind_of(child.node) != modifier_kind) continue;
    if (ctx.source.text(child.node) == std::optional<std::string_view>("public")) return true;
  }
  return false;
}

// The name a Python member is known by: a function's or class's name, or the variable a class
// attribute assigns.
TSNode python_member_name(TSNode member) {
  const std::string_view kind = kind_of(member);
  if (kind == "function_definition" || kind == "class_definition") return field(member, "name");
  return python_assigned_name(member);
}

// The name a Go member is known by: a field's or method's name, or the type an embedded field or
// interface element names ("io.Reader" gives Reader).
TSNode go_member_name(TSNode member) {
  if (const TSNode name = field(member, "name"); !ts_node_is_null(name)) return name;
  static constexpr std::array<std::string_view, 3> kNames = {"field_identifier", "type_identifier",
                                                             "identifier"};
  // The first name in the member, depth first, within its few levels of type syntax.
  std::vector<TSNode> stack = {member};
  while (!stack.empty()) {
    const TSNode node = stack.back();
    stack.pop_back();
    if (contains(kNames, kind_of(node))) return node;
    const std::vector<Child> kids = children(node);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->node);
  }
  return TSNode{};
}

std::optional<std::string_view> name_text(TSNode name, const Context& ctx) {
  if (ts_node_is_null(name)) return std::nullopt;
  return ctx.source.text(name);
}

}  // namespace

TSNode python_assigned_name(TSNode statement) {
  if (kind_of(statement) != "expression_statement" || ts_node_named_child_count(statement) != 1) {
    return TSNode{};
  }
  const TSNode assignment = ts_node_named_child(statement, 0);
  if (kind_of(assignment) != "assignment") return TSNode{};
  const TSNode left = field(assignment, "left");
  return !ts_node_is_null(left) && kind_of(left) == "identifier" ? left : TSNode{};
}

MemberAccess initial_access(TSNode type) {
  const std::string_view kind = kind_of(type);
  return {kind == "struct_specifier" || kind == "union_specifier"};
}

bool is_public_member(const Item& member, MemberAccess& access, const Context& ctx) {
  const TSNode node = member.node;
  switch (ctx.language) {
    case Language::Python: {
      const auto name = name_text(python_member_name(node), ctx);
      return name && !name->empty() && !name->starts_with('_');
    }
    case Language::Go: {
      const auto name = name_text(go_member_name(node), ctx);
      if (!name || name->empty()) return false;
      size_t pos = 0;
      return text::is_uppercase(text::next_scalar(*name, pos));
    }
    case Language::Java:
      return java_public(node);
    case Language::CSharp:
      return modifier_public(node, "modifier", ctx);
    case Language::TypeScript:
    case Language::JavaScript:
      return modifier_public(node, "accessibility_modifier", ctx);
    case Language::Rust:
      return has_child(node, "visibility_modifier");
    case Language::C:
    case Language::Cpp:
      if (kind_of(node) == "access_specifier") {
        access.public_section = ctx.source.text(node) == std::optional<std::string_view>("public");
        return false;
      }
      return access.public_section;
  }
  return false;
}

}  // namespace tw::skeleton
