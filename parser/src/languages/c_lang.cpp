/*
 * Reads names, export status, doc comments, signatures, parameters, return types and include paths
 * from C grammar nodes; each function takes a node and the whole file text. read_parameter and
 * extract_return_type build type text the same way: the pieces is_type_part accepts are joined
 * with a blank in child order, and declarators add "*" or "[]". Declarator chains are walked with
 * loops that step to a child on each round, so they end at any depth.
 */
#include "languages/c_lang.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>

namespace tw::languages::c_lang {

namespace {

using util::append_trimmed;
using util::kind;
using util::kind_is;
using util::node_text;
using util::owned;

bool is_type_part(TSNode node) {
  return kind_is(node, {"type_qualifier", "primitive_type", "enum_specifier", "type_identifier",
                        "union_specifier", "struct_specifier", "sized_type_specifier"});
}

// For const char *s the parts are const, char and *, which gives the type "const char *" and the
// name "s". A later identifier replaces an earlier one.
std::pair<std::string, std::optional<std::string>> read_parameter(TSNode decl,
                                                                  std::string_view content) {
  std::string name;
  std::vector<std::string> parts;
  for (TSNode child : util::children(decl)) {
    const std::string_view k = kind(child);
    if (k == "identifier") {
      if (auto t = util::trimmed_text(child, content)) name = std::move(*t);
    } else if (is_type_part(child)) {
      append_trimmed(parts, child, content);
    } else if (k == "pointer_declarator" || k == "array_declarator") {
      if (auto id = find_identifier_in_declarator(child, content)) name = std::move(*id);
      parts.emplace_back(k == "pointer_declarator" ? "*" : "[]");
    } else if (k == "abstract_pointer_declarator") {
      parts.emplace_back("*");
    }
  }
  std::optional<std::string> type;
  if (!parts.empty()) type = util::join(parts, " ");
  // An unnamed parameter, as in int f(int), is named by its type and gives ("int", "int"). With
  // neither a name nor a type, the name stays empty and the type is none.
  if (name.empty() && type) name = *type;
  return {std::move(name), std::move(type)};
}

}  // namespace

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  if (auto name = find_function_declarator_name(node, content)) return name;
  return util::first_child_text(node, content, {"identifier"});
}

// Only direct children are checked. A node without a static storage class counts as exported, and
// that includes extern.
bool is_exported(TSNode node, std::string_view content) {
  for (TSNode child : util::children(node)) {
    if (kind(child) == "storage_class_specifier" &&
        node_text(child, content) == std::optional<std::string_view>("static")) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  const uint32_t node_row = ts_node_start_point(node).row;
  std::vector<std::string> lines;
  util::for_each_comment_above(
      util::previous_sibling(node), node, "comment", [&](TSNode comment, TSNode below) {
        // The first comment must end on the row just above the node, and each later one on the row
        // above the comment below it. With the node on row 10, a comment ending on row 9 is taken,
        // and one ending on row 7 ends the run.
        const uint32_t next_row = lines.empty() ? node_row : ts_node_start_point(below).row;
        if (next_row != ts_node_end_point(comment).row + 1) return false;
        auto t = util::trimmed_text(comment, content);
        if (!t) return true;
        const bool block = text::starts_with(*t, "/*");
        lines.push_back(std::move(*t));
        // A block comment is taken but stops the run, so only line comments below it are gathered
        // with it.
        return !block;
      });
  return util::join_upward(std::move(lines));
}

std::string extract_signature(TSNode node, std::string_view content) {
  return util::header_before_child(node, content, {"compound_statement"})
      .value_or(util::first_line_trimmed(node, content));
}

std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto declarator = find_function_declarator(node);
  // Without a function declarator the list is empty. Only parameter_declaration children are read,
  // so punctuation in the list is skipped.
  if (!declarator) return out;
  for (TSNode list : util::children(*declarator)) {
    if (kind(list) != "parameter_list") continue;
    for (TSNode decl : util::children(list)) {
      if (kind(decl) == "parameter_declaration") out.push_back(read_parameter(decl, content));
    }
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  std::vector<std::string> parts;
  for (TSNode child : util::children(node)) {
    // Reading stops at the first declarator, so parameter types are never read. For static const
    // int *f(void) the result is "const int", without the storage class or the pointer mark.
    if (kind_is(child, {"pointer_declarator", "function_declarator"})) break;
    if (is_type_part(child)) append_trimmed(parts, child, content);
  }
  if (parts.empty()) return std::nullopt;
  return util::join(parts, " ");
}

std::optional<TSNode> find_function_declarator(TSNode node) {
  auto found = util::find_through(node, "function_declarator", {"pointer_declarator"});
  // A function that returns a function pointer, void (*handler(int sig))(int): the outer
  // declarator holds the returned pointer's parameters, the function's own declarator sits in
  // its parentheses.
  while (found) {
    // Each round moves one nesting level in, so the deepest function declarator reachable through
    // parentheses is returned. The loop ends at a level with no parenthesized_declarator, or with
    // none that holds a function declarator.
    auto inner = util::first_child_of_kind(*found, {"parenthesized_declarator"});
    if (!inner) break;
    auto nested = util::find_through(*inner, "function_declarator",
                                     {"pointer_declarator", "parenthesized_declarator"});
    if (!nested) break;
    found = nested;
  }
  return found;
}

std::optional<std::string> find_function_declarator_name(TSNode node, std::string_view content) {
  // Pointer declarators, and the parentheses of a function that returns a function pointer
  // (void (*handler(int sig))(int)), are looked through to the declared name.
  TSNode at = node;
  for (;;) {
    std::optional<TSNode> next;
    for (TSNode child : util::children(at)) {
      if (kind_is(child, {"pointer_declarator", "parenthesized_declarator"})) {
        next = child;
        break;
      }
      if (kind(child) != "function_declarator") continue;
      // Inside a function declarator, the first identifier, pointer or parenthesized child
      // decides. With none of these, the walk enters the function declarator itself and can only
      // go on through a nested one.
      auto decisive = util::first_child_of_kind(
          child, {"identifier", "pointer_declarator", "parenthesized_declarator"});
      if (decisive && kind(*decisive) == "identifier") return owned(node_text(*decisive, content));
      next = decisive.value_or(child);
      break;
    }
    if (!next) return std::nullopt;
    at = *next;
  }
}

std::optional<std::string> find_identifier_in_declarator(TSNode node, std::string_view content) {
  TSNode at = node;
  for (;;) {
    auto decisive =
        util::first_child_of_kind(at, {"identifier", "pointer_declarator", "array_declarator"});
    if (!decisive) return std::nullopt;
    if (kind(*decisive) == "identifier") return util::trimmed_text(*decisive, content);
    at = *decisive;
  }
}

std::optional<std::string> extract_include_path(TSNode node, std::string_view content) {
  for (TSNode child : util::children(node)) {
    if (!kind_is(child, {"string_literal", "system_lib_string"})) continue;
    auto t = node_text(child, content);
    if (!t) continue;
    // Leading "<" or quote marks and trailing ">" or quote marks are stripped, so <stdio.h> gives
    // stdio.h.
    std::string_view s = *t;
    while (!s.empty() && s.front() == '<') s.remove_prefix(1);
    while (!s.empty() && s.back() == '>') s.remove_suffix(1);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return std::string(s);
  }
  auto whole = node_text(node, content);
  if (!whole) return std::nullopt;
  const std::string_view s = *whole;
  const size_t open = s.find('<');
  const size_t close = s.find('>');
  // The first "<" and the first ">" bound the path, and ">" must come after "<". <> gives an empty
  // path.
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return std::string(s.substr(open + 1, close - open - 1));
  }
  // Without a string child and without an angle-bracketed path (an include written with a
  // macro, or a ">" before the "<"), a quoted path is the last chance.
  const size_t quote = s.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  const size_t end = s.find('"', quote + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(s.substr(quote + 1, end - quote - 1));
}

}  // namespace tw::languages::c_lang
