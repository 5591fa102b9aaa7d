/*
 * Reads TypeScript and JavaScript syntax nodes for the language table's adapter: names,
 * signatures, parameters and return types come from a node's direct children. function_binding
 * names a nameless function value from the declarator, assignment or object pair that holds it. It
 * hands off to assigned or property, which turn a member chain into segments with member_path and
 * then into an owner, a method flag and an export flag with target_of. The functions keep no
 * state; a missing child gives none or an empty list.
 */
#include "languages/typescript.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"
#include "syntax/handles.h"

namespace tw::languages::typescript {
namespace {

using util::kind;

// A type annotation's text without its leading colons, trimmed.
std::optional<std::string> annotation_text(TSNode node, std::string_view content) {
  auto t = util::node_text(node, content);
  if (!t) return std::nullopt;
  // The annotation's text begins with its colon, so ": string" loses every leading ':' and is then
  // trimmed to "string".
  std::string_view s = *t;
  while (!s.empty() && s.front() == ':') s.remove_prefix(1);
  return std::string(text::trim(s));
}

// Walks a required or optional parameter's children. The type_annotation child gives the type, and
// an identifier or rest_pattern in the pattern field gives the name. Any other pattern, such as an
// object or array pattern, leaves the name unset, so the parameter is dropped.
std::optional<std::pair<std::string, std::optional<std::string>>> read_parameter(
    TSNode parameter, std::string_view content) {
  std::optional<std::string> name;
  std::optional<std::string> type;
  syntax::Cursor cursor(parameter);
  if (cursor.first_child()) {
    do {
      TSNode child = cursor.node();
      const std::string_view k = kind(child);
      const char* field = ts_tree_cursor_current_field_name(cursor.get());
      // Testing the field keeps a default value out of the name: in "x = y" both sides are
      // identifiers, but only x sits in the pattern field.
      const bool is_pattern = field != nullptr && std::string_view(field) == "pattern";
      if (k == "type_annotation") {
        if (auto t = annotation_text(child, content)) type = std::move(t);
      } else if (is_pattern && (k == "identifier" || k == "rest_pattern")) {
        if (auto t = util::node_text(child, content)) name = std::string(*t);
      }
    } while (cursor.next_sibling());
  }
  // A nameless or empty-named parameter gives none, and extract_parameters then skips it.
  if (!name || name->empty()) return std::nullopt;
  return std::make_pair(std::move(*name), std::move(type));
}

TSNode field(TSNode node, std::string_view name) {
  // The length is passed explicitly because a string_view need not end in a null character.
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

// Whether `child` is the node in `node`'s field `name`.
bool is_field(TSNode node, std::string_view name, TSNode child) {
  const TSNode value = field(node, name);
  return !ts_node_is_null(value) && ts_node_eq(value, child);
}

// The segments of a member chain of plain names (a.b.c gives a, b, c); none for anything else
// (this.x, a[k], f().x).
std::optional<std::vector<std::string>> member_path(TSNode expression, std::string_view content) {
  // The chain nests outward: a.b.c is a member_expression whose object is a.b, so segments are
  // collected last to first and reversed at the end.
  std::vector<std::string> reversed;
  TSNode at = expression;
  while (kind(at) == "member_expression") {
    const TSNode property = field(at, "property");
    // Any property that is not a plain property_identifier ends the chain with none.
    if (ts_node_is_null(property) || kind(property) != "property_identifier") return std::nullopt;
    auto text = util::node_text(property, content);
    if (!text) return std::nullopt;
    reversed.emplace_back(*text);
    at = field(at, "object");
  }
  // The innermost object must be a plain identifier; this, a call or a subscript give none.
  if (ts_node_is_null(at) || kind(at) != "identifier") return std::nullopt;
  auto text = util::node_text(at, content);
  if (!text) return std::nullopt;
  reversed.emplace_back(*text);
  return std::vector<std::string>(reversed.rbegin(), reversed.rend());
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    // The separator goes only between parts: ["a", "b"] joins to "a::b".
    if (!out.empty()) out += "::";
    out += parts[i];
  }
  return out;
}

// What a member chain that a value is assigned to says of the value's owner: the module's own
// exports (exports.x, module.exports.x), a type's prototype (X.prototype.m), or an object.
struct Target {
  std::string owner;
  bool method = false;
  bool exported = false;
};

// The owner of the last segment of `path` (which names the member itself).
Target target_of(const std::vector<std::string>& path) {
  Target t;
  size_t from = 0;
  if (!path.empty() && path[0] == "exports") {
    from = 1;
    t.exported = true;
  } else if (path.size() >= 2 && path[0] == "module" && path[1] == "exports") {
    from = 2;
    t.exported = true;
  }
  // Traced: exports.x has from 1 and owner_end 1, so no owner, exported. X.prototype.m has
  // owner_end 2 with path[1] "prototype", so owner X, a method. exports.X.prototype.m is owner X,
  // a method and exported.
  const size_t owner_end = path.empty() ? 0 : path.size() - 1;
  // Only the one segment before "prototype" becomes the owner, so ns.X.prototype.m is still owned
  // by X.
  if (owner_end >= from + 2 && path[owner_end - 1] == "prototype") {
    t.owner = path[owner_end - 2];
    t.method = true;
    return t;
  }
  // app.use gives owner "app"; a.b.c gives "a::b". A lone exported name keeps an empty owner.
  if (owner_end > from) t.owner = joined(path, from, owner_end);
  return t;
}

// A function assigned to a member (or to a plain name).
std::optional<Binding> assigned(TSNode function, TSNode assignment, std::string_view content) {
  const TSNode left = field(assignment, "left");
  if (ts_node_is_null(left)) return std::nullopt;
  // A plain name, as in f = function () {}, binds f with no owner.
  if (kind(left) == "identifier") {
    auto text = util::node_text(left, content);
    if (!text) return std::nullopt;
    return Binding{std::string(*text), {}, false, false, assignment};
  }
  auto path = member_path(left, content);
  if (!path) return std::nullopt;
  // module.exports = function name() {}: the module's one export, named by the function.
  if (*path == std::vector<std::string>{"module", "exports"}) {
    auto own = function_name(function, content);
    if (!own) return std::nullopt;
    return Binding{std::move(*own), {}, false, true, assignment};
  }
  // X.prototype = function () {} names no member, so it gives none.
  if (path->size() < 2 || path->back() == "prototype") return std::nullopt;
  Target t = target_of(*path);
  // app.use = function () {} gives name "use", owner "app", neither method nor exported.
  return Binding{path->back(), std::move(t.owner), t.method, t.exported, assignment};
}

// A function that is a property of an object literal: the object's own binding, when it is the
// value of a variable or of an assignment, owns the property.
std::optional<Binding> property(TSNode pair, const TSNode* above, size_t count,
                                std::string_view content) {
  const TSNode key = field(pair, "key");
  // Quoted and computed keys give none.
  if (ts_node_is_null(key) || kind(key) != "property_identifier") return std::nullopt;
  auto text = util::node_text(key, content);
  if (!text) return std::nullopt;
  Binding b{std::string(*text), {}, false, false, pair};
  // Without an object parent and a holder above it, the property is named but has no owner.
  if (count < 2 || kind(above[0]) != "object") return b;
  const TSNode object = above[0];
  const TSNode holder = above[1];
  // const api = { get: () => {} } gives "get" owned by "api"; a destructured holder leaves the
  // owner empty.
  if (kind(holder) == "variable_declarator" && is_field(holder, "value", object)) {
    const TSNode name = field(holder, "name");
    if (!ts_node_is_null(name) && kind(name) == "identifier") {
      if (auto owner = util::node_text(name, content)) b.owner = std::string(*owner);
    }
  } else if (kind(holder) == "assignment_expression" && is_field(holder, "right", object)) {
    // The object is the member itself: X.prototype = {...}, module.exports = {...}.
    if (auto path = member_path(field(holder, "left"), content)) {
      // The key is appended so that target_of treats it as the member. [module, exports, f] is
      // exported with no owner; [X, prototype, m] is a method owned by X.
      path->emplace_back(b.name);
      Target t = target_of(*path);
      b.owner = std::move(t.owner);
      b.method = t.method;
      b.exported = t.exported;
    }
  }
  return b;
}

}  // namespace

std::optional<Binding> function_binding(TSNode function, const TSNode* ancestors, size_t count,
                                        std::string_view content) {
  // With no ancestors nothing can bind the function.
  if (count == 0) return std::nullopt;
  const TSNode parent = ancestors[0];
  const std::string_view k = kind(parent);
  if (k == "variable_declarator" && is_field(parent, "value", function)) {
    const TSNode name = field(parent, "name");
    // A destructuring declarator, as in const {a} = ..., gives none.
    if (ts_node_is_null(name) || kind(name) != "identifier") return std::nullopt;
    auto text = util::node_text(name, content);
    if (!text) return std::nullopt;
    return Binding{std::string(*text), {}, false, false, parent};
  }
  if (k == "assignment_expression" && is_field(parent, "right", function)) {
    return assigned(function, parent, content);
  }
  if (k == "pair" && is_field(parent, "value", function)) {
    // The ancestors beyond the pair are passed on, so property reads the object as its first and
    // the holder as its second.
    return property(parent, ancestors + 1, count - 1, content);
  }
  return std::nullopt;
}

std::optional<std::string> namespace_name(TSNode node, std::string_view content) {
  const TSNode name = field(node, "name");
  if (ts_node_is_null(name)) return std::nullopt;
  const std::string_view k = kind(name);
  // A string name, as in declare module "x", has neither kind and gives none.
  if (k != "identifier" && k != "nested_identifier") return std::nullopt;
  auto text = util::node_text(name, content);
  if (!text || text->empty()) return std::nullopt;
  std::string out;
  // Each '.' becomes "::" and white space is dropped, so "A . B" gives "A::B".
  for (const char c : *text) {
    if (c == '.') {
      out += "::";
    } else if (!text::is_white_space(static_cast<unsigned char>(c))) {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"type_identifier", "identifier"});
}

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier", "property_identifier"});
}

std::string extract_signature(TSNode node, std::string_view content) {
  // For "function f(a: number): string { ... }", the header is "function f(a: number): string".
  // Bodies that are expressions, or other body kinds, fall back to the first line.
  if (auto header = util::header_before_child(node, content, {"statement_block", "class_body"})) {
    return std::move(*header);
  }
  return util::first_line_trimmed(node, content);
}

std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  // Only the first formal_parameters child is read; a node without one gives an empty list.
  auto list = util::first_child_of_kind(node, {"formal_parameters"});
  if (!list) return out;
  syntax::Cursor cursor(*list);
  if (!cursor.first_child()) return out;
  do {
    TSNode child = cursor.node();
    const std::string_view k = kind(child);
    // A bare identifier is a name without a type; punctuation and other kinds are passed over.
    if (k == "identifier") {
      if (auto t = util::node_text(child, content)) out.emplace_back(std::string(*t), std::nullopt);
    } else if (k == "required_parameter" || k == "optional_parameter") {
      if (auto p = read_parameter(child, content)) out.push_back(std::move(*p));
    }
  } while (cursor.next_sibling());
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  syntax::Cursor cursor(node);
  if (!cursor.first_child()) return std::nullopt;
  bool after_parameters = false;
  do {
    TSNode child = cursor.node();
    const std::string_view k = kind(child);
    if (!after_parameters) {
      // Once set, after_parameters stays true, so an annotation before the parameters is ignored
      // and the first one after them is the return type. Return annotations of other kinds give
      // none.
      after_parameters = k == "formal_parameters";
    } else if (k == "type_annotation") {
      return annotation_text(child, content);
    }
  } while (cursor.next_sibling());
  return std::nullopt;
}

}  // namespace tw::languages::typescript
