#include "tw/core/text.h"

#include "languages/table.h"
#include "skeleton/render.h"

#include <string>

namespace tw::skeleton {

namespace {

// Wrappers whose body holds any number of declarations, which render in the wrapper's place:
// C# and C++ namespaces, C++ linkage blocks, TypeScript namespaces and modules.
bool is_namespace_wrapper(std::string_view kind) {
  return kind == "namespace_declaration" || kind == "namespace_definition" ||
         kind == "linkage_specification" || kind == "internal_module" || kind == "module";
}

// The TypeScript namespace an expression statement or an export statement consists of: a
// top-level namespace parses as an expression, an exported one as the export's declaration.
TSNode wrapped_namespace(TSNode node) {
  const std::string_view kind = kind_of(node);
  TSNode inner{};
  if (kind == "export_statement") inner = field(node, "declaration");
  if (kind == "expression_statement" && ts_node_named_child_count(node) == 1) {
    inner = ts_node_named_child(node, 0);
  }
  if (ts_node_is_null(inner)) return inner;
  const std::string_view inner_kind = kind_of(inner);
  return inner_kind == "internal_module" || inner_kind == "module" ? inner : TSNode{};
}

// A Go type declaration that groups several types: each type renders on its own.
bool is_type_group(TSNode node) {
  if (kind_of(node) != "type_declaration") return false;
  uint32_t specs = 0;
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (kind == "type_spec" || kind == "type_alias") ++specs;
  }
  return specs > 1;
}

// The "#define" of an include guard: the first declaration of an "#ifndef" that defines the
// macro it tests.
bool is_guard_define(TSNode conditional, TSNode name, TSNode node, const Context& ctx) {
  if (kind_of(conditional) != "preproc_ifdef" || kind_of(node) != "preproc_def" ||
      ts_node_is_null(name) || !ts_node_eq(ts_node_prev_named_sibling(node), name)) {
    return false;
  }
  const auto guarded = ctx.source.text(name);
  const auto defined = ctx.source.text(field(node, "name"));
  return guarded && defined && *guarded == *defined;
}

// Pushes what a conditional holds, last first: its declarations, then its next branch, which is
// unwrapped in turn. The condition and an include guard's "#define" are no declarations.
void push_conditional(TSNode conditional, std::vector<Item>& stack, const Context& ctx) {
  const TSNode condition = field(conditional, "condition");
  const TSNode name = field(conditional, "name");
  const std::vector<Child> inner = children(conditional);
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
    if (!ts_node_is_named(it->node) || ts_node_eq(it->node, condition) ||
        ts_node_eq(it->node, name) || is_guard_define(conditional, name, it->node, ctx)) {
      continue;
    }
    stack.push_back(make_item(it->node, it->prev));
  }
}

// The specs of a Go constant or variable declaration that groups them in parentheses, in source
// order; empty for a declaration of one constant, which is named by it (and for any other node).
std::vector<TSNode> grouped_specs(TSNode node) {
  const std::string_view kind = kind_of(node);
  TSNode holder{};
  if (kind == "const_declaration") holder = node;
  if (kind == "var_declaration") {
    for (const Child& child : children(node)) {
      if (kind_of(child.node) == "var_spec_list") holder = child.node;
    }
  }
  std::vector<TSNode> specs;
  if (ts_node_is_null(holder)) return specs;
  for (const Child& child : children(holder)) {
    const std::string_view child_kind = kind_of(child.node);
    if (child_kind == "const_spec" || child_kind == "var_spec") specs.push_back(child.node);
  }
  if (kind == "const_declaration" && specs.size() < 2) specs.clear();
  return specs;
}

// Pushes the specs of a group, last first, each an item of its own; the first keeps the group's
// doc. The comments between them are left out with the group's lines.
void push_specs(const Item& group, const std::vector<TSNode>& specs, std::vector<Item>& stack) {
  for (size_t i = specs.size(); i-- > 0;) {
    stack.push_back(make_item(specs[i], i == 0 ? group.doc_prev : ts_node_prev_sibling(specs[i])));
  }
}

void push_named_children(TSNode node, std::vector<Item>& stack) {
  const std::vector<Child> inner = children(node);
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
    if (ts_node_is_named(it->node)) stack.push_back(make_item(it->node, it->prev));
  }
}

// The bodies of the functions a statement calls in place, in source order: the called function
// (directly, or through its "call" or "apply"), then the functions passed to it (the factory of a
// module wrapper). None when the statement calls no function written in place.
std::vector<TSNode> called_bodies(TSNode statement, const Context& ctx) {
  if (kind_of(statement) != "expression_statement") return {};
  const TSNode call = strip_wrapping(ts_node_named_child(statement, 0));
  if (ts_node_is_null(call) || kind_of(call) != "call_expression") return {};
  TSNode callee = strip_wrapping(field(call, "function"));
  if (!ts_node_is_null(callee) && kind_of(callee) == "member_expression") {
    const TSNode property = field(callee, "property");
    if (ts_node_is_null(property)) return {};
    const auto method = ctx.source.text(property);
    if (method != std::optional<std::string_view>("call") &&
        method != std::optional<std::string_view>("apply")) {
      return {};
    }
    callee = strip_wrapping(field(callee, "object"));
  }
  const TSNode body = function_body(callee);
  if (ts_node_is_null(body)) return {};
  std::vector<TSNode> bodies = {body};
  const TSNode arguments = field(call, "arguments");
  if (ts_node_is_null(arguments)) return bodies;
  for (const Child& argument : children(arguments)) {
    const TSNode factory = function_body(strip_wrapping(argument.node));
    if (!ts_node_is_null(factory)) bodies.push_back(factory);
  }
  return bodies;
}

// Pushes the statements of the bodies a top-level call runs, last first, marked as taken out of
// a call. False when the item calls no function written in place.
bool push_called(const Item& item, const Context& ctx, std::vector<Item>& stack) {
  if (item.in_call || !languages::is_script(ctx.language)) return false;
  const std::vector<TSNode> bodies = called_bodies(item.node, ctx);
  if (bodies.empty()) return false;
  for (auto body = bodies.rbegin(); body != bodies.rend(); ++body) {
    const size_t first = stack.size();
    push_named_children(*body, stack);
    for (size_t i = first; i < stack.size(); ++i) stack[i].in_call = true;
  }
  return true;
}

// The body of a Go type spec that holds its members: a struct's field list or the interface.
TSNode go_type_body(TSNode type) {
  if (ts_node_is_null(type) || kind_of(type) != "struct_type") return type;
  for (const Child& child : children(type)) {
    if (kind_of(child.node) == "field_declaration_list") return child.node;
  }
  return TSNode{};
}

// The declaration inside a C++ template: its last named child that is neither the parameter list
// nor a requires clause.
TSNode template_inner(TSNode node) {
  TSNode inner{};
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (!ts_node_is_named(child.node) || kind == "template_parameter_list" ||
        kind == "requires_clause" || kind == "comment") {
      continue;
    }
    inner = child.node;
  }
  return inner;
}

// The trimmed range of source between two offsets, or none when it is unreadable or blank.
std::optional<std::pair<uint32_t, uint32_t>> trimmed_range(uint32_t start, uint32_t end,
                                                           const Context& ctx) {
  const auto text = ctx.source.slice(start, end);
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  const auto offset = static_cast<uint32_t>(trimmed.data() - ctx.source.whole().data());
  return std::make_pair(offset, offset + static_cast<uint32_t>(trimmed.size()));
}

// Pushes the declarations of a namespace-like body, last first, so they pop in source order.
void push_body(TSNode wrapper, const Item& item, std::vector<Item>& stack) {
  const TSNode body = field(wrapper, "body");
  if (ts_node_is_null(body)) return;
  const std::string_view kind = kind_of(body);
  if (kind != "declaration_list" && kind != "statement_block") {
    Item inner = make_item(body, item.doc_prev);
    inner.prefix = item.prefix;
    stack.push_back(std::move(inner));
    return;
  }
  push_named_children(body, stack);
}

// A file-scoped namespace ("namespace A.B;") heads the declarations that follow it as its
// siblings; it renders nothing itself, and anything it holds besides its name renders in its place.
void push_file_scoped(TSNode wrapper, std::vector<Item>& stack) {
  const TSNode name = field(wrapper, "name");
  const std::vector<Child> inner = children(wrapper);
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
    if (ts_node_is_named(it->node) && !ts_node_eq(it->node, name)) {
      stack.push_back(make_item(it->node, it->prev));
    }
  }
}

// Pushes what a compound statement of a Python class body holds, last first: its comments, its
// clauses, and the definitions, comments and nested compound statements of its blocks. Conditions
// and other statements are left out.
void push_branch(TSNode statement, std::vector<Item>& stack) {
  std::vector<Item> inner;
  for (const Child& child : children(statement)) {
    const std::string_view kind = kind_of(child.node);
    if (is_class_body_branch(kind) || kind == "comment") {
      inner.push_back(make_item(child.node, child.prev));
      continue;
    }
    if (kind != "block") continue;
    for (const Child& held : children(child.node)) {
      const std::string_view held_kind = kind_of(held.node);
      if (held_kind == "function_definition" || held_kind == "class_definition" ||
          held_kind == "decorated_definition" || held_kind == "comment" ||
          is_class_body_branch(held_kind)) {
        inner.push_back(make_item(held.node, held.prev));
      }
    }
  }
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.push_back(std::move(*it));
}

// Unwraps one decorator or template wrapper: the declaration inside, its prefix lines extended.
// False when the wrapper holds no declaration.
bool unwrap_prefixed(Item& item, const Context& ctx) {
  const std::string_view kind = kind_of(item.node);
  if (kind == "decorated_definition") {
    const TSNode definition = field(item.node, "definition");
    if (ts_node_is_null(definition)) return false;
    for (const Child& child : children(item.node)) {
      if (kind_of(child.node) != "decorator") continue;
      item.prefix.emplace_back(ts_node_start_byte(child.node), ts_node_end_byte(child.node));
    }
    item.node = definition;
    return true;
  }
  const TSNode inner = template_inner(item.node);
  if (ts_node_is_null(inner)) return false;
  if (auto header = trimmed_range(ts_node_start_byte(item.node), ts_node_start_byte(inner), ctx)) {
    item.prefix.push_back(*header);
  }
  item.node = inner;
  return true;
}

}  // namespace

std::vector<Item> flatten(const std::vector<Child>& nodes, const Context& ctx, bool members) {
  std::vector<Item> out;
  std::vector<Item> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    stack.push_back(make_item(it->node, it->prev));
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const std::string_view kind = kind_of(item.node);
    if (is_namespace_wrapper(kind)) {
      push_body(item.node, item, stack);
      continue;
    }
    if (const TSNode ns = wrapped_namespace(item.node); !ts_node_is_null(ns)) {
      push_body(ns, item, stack);
      continue;
    }
    // Declarations under a preprocessor conditional (an include guard) render as if the
    // directives were not there.
    if (is_preproc_conditional(kind)) {
      push_conditional(item.node, stack, ctx);
      continue;
    }
    if (members && ctx.language == Language::Python && is_class_body_branch(kind)) {
      push_branch(item.node, stack);
      continue;
    }
    if (push_called(item, ctx, stack)) continue;
    if (const std::vector<TSNode> specs = grouped_specs(item.node); !specs.empty()) {
      push_specs(item, specs, stack);
      continue;
    }
    if (is_type_group(item.node)) {
      push_named_children(item.node, stack);
      continue;
    }
    if (kind == "file_scoped_namespace_declaration") {
      push_file_scoped(item.node, stack);
      continue;
    }
    if (kind == "decorated_definition" || kind == "template_declaration") {
      if (unwrap_prefixed(item, ctx)) {
        stack.push_back(std::move(item));
        continue;
      }
    }
    // A class declared in a C++ class body is the type of a field declaration that declares
    // nothing else: it renders as a class.
    if (kind == "field_declaration" && ctx.language == Language::Cpp) {
      const TSNode type = field(item.node, "type");
      if (!ts_node_is_null(type) && !ts_node_is_null(field(type, "body")) &&
          ts_node_is_null(field(item.node, "declarator"))) {
        item.node = type;
      }
    }
    out.push_back(std::move(item));
  }
  return gather_comments(std::move(out));
}

std::vector<TSNode> member_containers(TSNode node) {
  std::vector<TSNode> out;
  for (const Child& child : children(node)) {
    TSNode container = child.node;
    if (kind_of(container) == "type_spec") container = field(container, "type");
    container = go_type_body(container);
    if (ts_node_is_null(container) || !is_class_container(kind_of(container))) continue;
    out.push_back(container);
    // A Java enum's fields, constructors and methods follow its constants in a nested list.
    for (const Child& inner : children(container)) {
      if (kind_of(inner.node) == "enum_body_declarations") out.push_back(inner.node);
    }
  }
  return out;
}

TSNode unwrap_single(TSNode node) {
  for (;;) {
    const std::string_view kind = kind_of(node);
    TSNode inner{};
    if (kind == "decorated_definition") inner = field(node, "definition");
    if (kind == "template_declaration") inner = template_inner(node);
    if (ts_node_is_null(inner)) return node;
    node = inner;
  }
}

TSNode strip_wrapping(TSNode node) {
  for (;;) {
    if (ts_node_is_null(node)) return node;
    const std::string_view kind = kind_of(node);
    if (kind != "parenthesized_expression" && kind != "unary_expression") return node;
    const TSNode inner =
        kind == "unary_expression" ? field(node, "argument") : ts_node_named_child(node, 0);
    if (ts_node_is_null(inner)) return node;
    node = inner;
  }
}

TSNode function_body(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  const std::string_view kind = kind_of(node);
  if (kind != "function_expression" && kind != "function" && kind != "arrow_function") {
    return TSNode{};
  }
  const TSNode body = field(node, "body");
  return !ts_node_is_null(body) && kind_of(body) == "statement_block" ? body : TSNode{};
}

bool is_preproc_conditional(std::string_view kind) {
  return kind == "preproc_if" || kind == "preproc_ifdef" || kind == "preproc_elif" ||
         kind == "preproc_elifdef" || kind == "preproc_else";
}

bool is_class_body_branch(std::string_view kind) {
  static constexpr std::string_view kBranches[] = {
      "if_statement",  "elif_clause",         "else_clause",     "try_statement",
      "except_clause", "except_group_clause", "finally_clause",  "with_statement",
      "for_statement", "while_statement",     "match_statement", "case_clause"};
  return contains(kBranches, kind);
}

std::string indent_of(uint32_t depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

}  // namespace tw::skeleton
