/*
 * Reads Go declarations from tree-sitter nodes: names of functions, methods and types, export
 * status by the capital-first rule, doc comments, signatures, parameters, results and import
 * paths. A "method_declaration" starts with a receiver list, so the name, parameter and result
 * readers all count one parameter_list further for it. Type declarations are read through their
 * first type_spec or type_alias.
 */
#include "languages/go_lang.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>

namespace tw::languages::go_lang {

namespace {

using util::kind;
using util::kind_is;
using util::node_text;
using util::owned;

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The child kinds read as a type by the parameter and result readers.
bool is_go_type(TSNode node) {
  return kind_is(
      node, {"map_type", "slice_type", "array_type", "struct_type", "pointer_type", "channel_type",
             "function_type", "qualified_type", "interface_type", "type_identifier"});
}

// A "type_spec" and a "type_alias" both declare one named type.
bool is_type_spec(TSNode node) { return kind_is(node, {"type_spec", "type_alias"}); }

// A grouped type ( ... ) declaration gives its first spec only, so later types in the group are
// not named through it.
std::optional<TSNode> own_or_first_type_spec(TSNode node) {
  if (is_type_spec(node)) return node;
  return util::first_child_of_kind(node, {"type_spec", "type_alias"});
}

// Decodes the first UTF-8 scalar: ASCII A to Z answer directly, anything from 0xC0 up goes to
// text::is_uppercase, so "Écrire" counts as exported while "_x" and "écrire" do not.
bool starts_uppercase(std::string_view name) {
  if (name.empty()) return false;
  size_t pos = 0;
  const char32_t c = text::next_scalar(name, pos);
  if (c >= U'A' && c <= U'Z') return true;
  return c >= 0xC0 && text::is_uppercase(c);
}

// The parameter list a function's own parameters sit in: the second for a method (after the
// receiver), the first otherwise.
std::optional<TSNode> parameter_list(TSNode node) {
  // For func (s *S) Put(k string) the first list is the receiver (s *S), so the countdown stops at
  // the second, (k string); a parenthesized result list comes later and is never reached.
  int wanted = kind(node) == "method_declaration" ? 2 : 1;
  for (TSNode child : util::children(node)) {
    if (kind(child) == "parameter_list" && --wanted == 0) return child;
  }
  return std::nullopt;
}

// Names share the type written after them: "a, b int" gives (a, int) and (b, int); an unnamed
// parameter, as in func f(int, string), gives ("", int).
void read_parameter_declaration(TSNode decl, std::string_view content, Pairs& out) {
  std::vector<std::string> names;
  std::optional<std::string> type;
  for (TSNode child : util::children(decl)) {
    if (kind(child) == "identifier") {
      // Parameter names are "identifier" nodes while a named type is a "type_identifier", so the
      // two never mix.
      if (auto t = node_text(child, content)) names.emplace_back(*t);
    } else if (is_go_type(child)) {
      type = util::trimmed_text(child, content);
    }
  }
  if (names.empty()) {
    if (type) out.emplace_back(std::string(), std::move(type));
    return;
  }
  for (std::string& name : names) out.emplace_back(std::move(name), type);
}

}  // namespace

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> method_name(TSNode node, std::string_view content) {
  bool after_receiver = false;
  for (TSNode child : util::children(node)) {
    if (!after_receiver) {
      // Children up to and including the receiver list are skipped; the grammar gives the method's
      // own name as a field_identifier after it.
      after_receiver = kind(child) == "parameter_list";
      continue;
    }
    if (kind_is(child, {"identifier", "field_identifier"})) return owned(node_text(child, content));
  }
  return std::nullopt;
}

std::optional<std::string> type_spec_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"type_identifier", "identifier"});
}

std::optional<std::string> type_name(TSNode node, std::string_view content) {
  auto spec = own_or_first_type_spec(node);
  if (!spec) return std::nullopt;
  return type_spec_name(*spec, content);
}

std::optional<std::string> receiver_type_name(TSNode node, std::string_view content) {
  if (kind(node) != "method_declaration") return std::nullopt;
  auto receiver = util::first_child_of_kind(node, {"parameter_list"});
  if (!receiver) return std::nullopt;
  auto decl = util::first_child_of_kind(*receiver, {"parameter_declaration"});
  if (!decl) return std::nullopt;
  // 4 is the byte length of "type". For func (s *Stack[T]) Push the loop goes pointer_type,
  // generic_type, then type_identifier and answers "Stack"; any other kind gives none.
  TSNode type = ts_node_child_by_field_name(*decl, "type", 4);
  // Unwrap *T, (T) and T[K] until the bare type name; each step goes one level down.
  while (!ts_node_is_null(type)) {
    if (kind(type) == "type_identifier") return owned(node_text(type, content));
    if (kind(type) == "generic_type") {
      type = ts_node_child_by_field_name(type, "type", 4);
    } else if (kind_is(type, {"pointer_type", "parenthesized_type"})) {
      type = ts_node_named_child(type, 0);
    } else {
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> declaration_name(TSNode node, std::string_view content) {
  // A type declaration has no identifier child, so function_name gives none for it and the type
  // spec is read instead.
  if (kind(node) == "method_declaration") return method_name(node, content);
  if (auto name = function_name(node, content)) return name;
  return type_name(node, content);
}

bool is_exported(TSNode node, std::string_view content) {
  // A method's own name decides, as for any Go identifier: func (s *S) Close() is exported.
  auto name = kind(node) == "method_declaration" ? method_name(node, content)
                                                 : function_name(node, content);
  // Reached for type declarations, whose name sits in the type spec: type point struct{} is not
  // exported.
  if (!name) name = type_name(node, content);
  return name && starts_uppercase(*name);
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  const uint32_t node_row = ts_node_start_point(node).row;
  std::vector<std::string> lines;
  util::for_each_comment_above(
      util::previous_sibling(node), node, "comment", [&](TSNode comment, TSNode below) {
        // The first comment must end on the row right above the node, each later one right above
        // the comment below it, so a blank line ends the run: a comment ending on row 9 joins a
        // func on row 10, one ending on row 8 does not.
        const uint32_t reference = lines.empty() ? node_row : ts_node_start_point(below).row;
        if (ts_node_end_point(comment).row + 1 != reference) return false;
        if (auto t = util::trimmed_text(comment, content)) lines.push_back(std::move(*t));
        return true;
      });
  return util::join_upward(std::move(lines));
}

std::string extract_signature(TSNode node, std::string_view content) {
  if (auto head = util::header_before_child(node, content, {"block"})) return *head;
  auto spec = own_or_first_type_spec(node);
  if (spec) {
    // For a type declaration, which has no block, text runs from the spec's start, after the type
    // keyword: type Point struct { X int } gives "Point struct", fields left out.
    const uint32_t start = ts_node_start_byte(*spec);
    for (TSNode child : util::children(*spec)) {
      if (!kind_is(child, {"struct_type", "interface_type"})) continue;
      auto head = util::range_text(content, start, ts_node_start_byte(child));
      if (!head) continue;
      const char* word = kind(child) == "struct_type" ? "struct" : "interface";
      return std::string(text::trim(*head)) + " " + word;
    }
  }
  // Other types give the spec's first line, "ID int" for type ID int.
  return util::first_line_trimmed(spec.value_or(node), content);
}

Pairs extract_parameters(TSNode node, std::string_view content) {
  Pairs out;
  auto list = parameter_list(node);
  if (!list) return out;
  for (TSNode decl : util::children(*list)) {
    if (kind(decl) == "parameter_declaration") read_parameter_declaration(decl, content, out);
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  int wanted = kind(node) == "method_declaration" ? 2 : 1;
  for (TSNode child : util::children(node)) {
    // Reaching the body before any result means the function declares none.
    if (kind(child) == "block") return std::nullopt;
    if (wanted > 0) {
      if (kind(child) == "parameter_list") --wanted;
      continue;
    }
    // A parenthesized result list comes back whole: func f() (int, error) gives "(int, error)",
    // func f() *T gives "*T".
    if (kind(child) == "parameter_list" || (ts_node_is_named(child) && is_go_type(child))) {
      return util::trimmed_text(child, content);
    }
  }
  return std::nullopt;
}

Pairs extract_import_paths(TSNode node, std::string_view content) {
  std::vector<TSNode> specs;
  // A single import holds its import_spec directly; a grouped import wraps them in an
  // import_spec_list.
  for (TSNode child : util::children(node)) {
    if (kind(child) == "import_spec") specs.push_back(child);
    if (kind(child) != "import_spec_list") continue;
    for (TSNode spec : util::children(child)) {
      if (kind(spec) == "import_spec") specs.push_back(spec);
    }
  }
  Pairs out;
  for (TSNode spec : specs) {
    std::optional<std::string> alias;
    std::optional<std::string> path;
    for (TSNode child : util::children(spec)) {
      // The alias is the name, dot or underscore before the path: import _ "embed" gives ("embed",
      // "_").
      if (kind_is(child, {"package_identifier", "dot", "blank_identifier"})) {
        alias = owned(node_text(child, content));
      } else if (kind(child) == "interpreted_string_literal") {
        auto t = node_text(child, content);
        if (!t) continue;
        std::string_view p = *t;
        while (!p.empty() && p.front() == '"') p.remove_prefix(1);
        while (!p.empty() && p.back() == '"') p.remove_suffix(1);
        path = std::string(p);
      }
    }
    // A spec whose path cannot be read is dropped.
    if (path) out.emplace_back(std::move(*path), std::move(alias));
  }
  return out;
}

}  // namespace tw::languages::go_lang
