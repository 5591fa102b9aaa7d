#include "tw/core/text.h"

#include "skeleton/render.h"
#include "syntax/comment_kind.h"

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

// A Java member: `public` among its modifiers, which also hold its annotations; in an interface,
// which makes its members public, any member not marked `private`.
bool java_public(TSNode member, bool public_by_default) {
  for (const Child& child : children(member)) {
    if (kind_of(child.node) != "modifiers") continue;
    if (has_child(child.node, "public")) return true;
    return public_by_default && !has_child(child.node, "private");
  }
  return public_by_default && !syntax::is_comment_kind(kind_of(member));
}

// A C# member: a `public` modifier among its children, which also hold its attributes.
bool modifier_public(TSNode member, std::string_view modifier_kind, const Context& ctx) {
  for (const Child& child : children(member)) {
    if (kind_of(child.node) != modifier_kind) continue;
    if (ctx.source.text(child.node) == std::optional<std::string_view>("public")) return true;
  }
  return false;
}

// A TypeScript or JavaScript member: one without a `private` or `protected` modifier and without a
// private name (#name). Comments are no members, and decorators go with the member they decorate.
bool script_public(TSNode member, const Context& ctx) {
  if (kind_of(member) == "comment" || kind_of(member) == "decorator") return false;
  for (const Child& child : children(member)) {
    if (kind_of(child.node) != "accessibility_modifier") continue;
    if (ctx.source.text(child.node) != std::optional<std::string_view>("public")) return false;
  }
  const TSNode name = field(member, "name");
  return ts_node_is_null(name) || kind_of(name) != "private_property_identifier";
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
  return {kind == "struct_specifier" || kind == "union_specifier" ||
          kind == "interface_declaration" || kind == "annotation_type_declaration"};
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
      return java_public(node, access.public_section);
    case Language::CSharp:
      return modifier_public(node, "modifier", ctx);
    case Language::TypeScript:
    case Language::JavaScript:
      return script_public(node, ctx);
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
