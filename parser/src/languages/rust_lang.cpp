/*
 * Reads Rust items for the language table: names, the type an impl block belongs to, pub
 * visibility, doc comment runs, attributes, signatures, parameters, return types and use paths.
 * Each reader walks a node's children or previous siblings and slices the content by node ranges.
 * extract_signature and is_test_only both start from extract_attributes, and extract_docstring
 * steps over the same attribute siblings to reach the comments. extract_use_names reads a use
 * declaration's top level and hands each braced list to collect_use_list, which flattens nested
 * lists into full paths in source order.
 */
#include "languages/rust_lang.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>

namespace tw::languages::rust_lang {

namespace {

using util::kind;
using util::kind_is;
using util::node_text;

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Only the first three characters are tested, so "////" also counts, while a plain "//" comment
// ends the doc run in extract_docstring.
bool is_doc_comment(std::string_view t) {
  return t.size() >= 3 && (text::starts_with(t, "///") || text::starts_with(t, "//!"));
}

std::string join_path(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  return std::string(prefix) + "::" + std::string(name);
}

// The alias of a "use_as_clause": the text of its last child when it has at least three children
// and that child is an identifier.
std::optional<std::string> use_alias(const std::vector<TSNode>& parts, std::string_view content) {
  if (parts.size() < 3 || kind(parts.back()) != "identifier") return std::nullopt;
  auto t = node_text(parts.back(), content);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::string first_child_text_or_empty(const std::vector<TSNode>& parts, std::string_view content) {
  if (parts.empty()) return {};
  return std::string(node_text(parts[0], content).value_or(""));
}

}  // namespace

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> type_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"type_identifier", "identifier"});
}

// Without a "<", find gives npos and substr keeps the whole text, so "Foo" stays "Foo" while
// "Vec<T> " gives "Vec".
std::string extract_base_type_name(std::string_view type_text) {
  return std::string(text::trim(type_text.substr(0, type_text.find('<'))));
}

// Before "for", each type child overwrites the candidate. In `impl Display for Foo<T>` the
// candidate holds "Display", then "Foo<T>" after "for" returns at once as "Foo". Without "for"
// (`impl<T> Foo<T>`), the held "Foo<T>" gives "Foo". The walk stops at the body, and unreadable
// type text gives none.
std::optional<std::string> impl_target_name(TSNode node, std::string_view content) {
  std::optional<std::string> candidate;
  bool after_for = false;
  for (TSNode child : util::children(node)) {
    if (kind(child) == "for") {
      after_for = true;
    } else if (kind_is(child, {"generic_type", "type_identifier", "scoped_type_identifier"})) {
      auto t = node_text(child, content);
      if (!t) return std::nullopt;
      if (after_for) return extract_base_type_name(*t);
      candidate = std::string(*t);
    } else if (kind(child) == "declaration_list") {
      break;
    }
  }
  if (!candidate) return std::nullopt;
  return extract_base_type_name(*candidate);
}

std::optional<std::string> impl_owner_name(TSNode node, std::string_view content) {
  const TSNode type = ts_node_child_by_field_name(node, "type", 4);
  if (ts_node_is_null(type)) return std::nullopt;
  auto t = node_text(type, content);
  if (!t) return std::nullopt;
  std::string_view name = text::trim(*t);
  // Prefixes are stripped until a pass removes none. "&mut a::Foo<T>" loses "&" then "mut " in one
  // pass. "&'a dyn Foo" loses "&" and then the lifetime up to its blank, and loses "dyn " in the
  // next pass.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view prefix : {"&", "mut ", "dyn "}) {
      if (name.starts_with(prefix)) {
        name = text::trim(name.substr(prefix.size()));
        stripped = true;
      }
    }
    if (name.starts_with('\'')) {  // a lifetime: &'a Foo
      const size_t blank = name.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      name = text::trim(name.substr(blank));
      stripped = true;
    }
  }
  // Generic arguments are cut before the last "::" is sought: "a::Foo<b::T>" becomes "a::Foo" and
  // then "Foo", so a path inside the arguments is never taken.
  name = text::trim(name.substr(0, name.find('<')));
  if (const size_t colons = name.rfind("::"); colons != std::string_view::npos) {
    name = name.substr(colons + 2);
  }
  if (name.empty()) return std::nullopt;
  // Only word characters pass, with bytes from 0x80 up let through for UTF-8 letters; a tuple,
  // slice or pointer type such as "(A, B)", "[T]" or "*const T" gives none.
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!word) return std::nullopt;
  }
  return std::string(name);
}

bool is_exported(TSNode node, std::string_view content) {
  auto visibility = util::first_child_of_kind(node, {"visibility_modifier"});
  if (!visibility) return false;
  // The whole modifier text is compared, so "pub(crate)" or "pub(super)" is not exported, and
  // unreadable text compares unequal.
  return node_text(*visibility, content) == std::optional<std::string_view>("pub");
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  // Attributes between the comments and the item are stepped over, so comments above
  // `#[derive(...)]` still belong to the item.
  auto sibling = util::previous_sibling(node);
  while (sibling && kind(*sibling) == "attribute_item") sibling = util::previous_sibling(*sibling);
  std::vector<std::string> lines;
  util::for_each_comment_above(sibling, node, "line_comment", [&](TSNode comment, TSNode) {
    auto t = node_text(comment, content);
    if (!t || !is_doc_comment(*t)) return false;
    lines.emplace_back(*t);
    return true;
  });
  return util::join_upward(std::move(lines));
}

std::vector<std::string> extract_attributes(TSNode node, std::string_view content) {
  std::vector<std::string> out;
  // The walk goes upward from the nearest sibling and stops at the first non-attribute. With
  // `#[derive(Debug)]` above `#[cfg(test)]` it collects cfg, then derive, and the reverse restores
  // source order. Unreadable attributes are left out without ending the walk.
  for (auto sibling = util::previous_sibling(node);
       sibling && kind_is(*sibling, {"attribute_item", "inner_attribute_item"});
       sibling = util::previous_sibling(*sibling)) {
    if (auto t = util::trimmed_text(*sibling, content)) out.push_back(std::move(*t));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string extract_signature(TSNode node, std::string_view content) {
  std::optional<std::string> header = util::header_before_child(
      node, content, {"block", "declaration_list", "enum_variant_list", "field_declaration_list"});
  // A function without a body (in an extern block) is its declaration without the semicolon.
  if (!header && kind(node) == "function_signature_item") {
    if (auto whole = util::trimmed_text(node, content)) {
      if (whole->ends_with(';')) whole->pop_back();
      header = std::string(text::trim(*whole));
    }
  }
  if (!header) header = util::first_line_trimmed(node, content);
  std::string out;
  for (const std::string& attribute : extract_attributes(node, content)) {
    out += attribute;
    out += '\n';
  }
  return out + *header;
}

bool is_test_only(TSNode node, std::string_view content) {
  for (const std::string& attribute : extract_attributes(node, content)) {
    // Blanks are ignored on both sides, so "#[cfg( test )]" matches, but a cfg with any other
    // condition inside does not.
    if (text::equals_without_blanks(attribute, kTestOnlyAttribute)) return true;
  }
  return false;
}

Pairs extract_parameters(TSNode node, std::string_view content) {
  Pairs out;
  auto list = util::first_child_of_kind(node, {"parameters"});
  if (!list) return out;
  for (TSNode param : util::children(*list)) {
    if (kind(param) != "parameter") continue;
    std::string name;
    std::optional<std::string> type;
    // The grammar has no "slice_type": a slice is an "array_type" without a length.
    for (TSNode child : util::children(param)) {
      // The last identifier and the last listed type child win. A pattern parameter such as `(a,
      // b): (i32, i32)` has no identifier child, so its name stays empty and it is dropped below.
      if (kind(child) == "identifier") {
        if (auto t = node_text(child, content)) name = std::string(*t);
      } else if (kind_is(child, {"array_type", "tuple_type", "generic_type", "pointer_type",
                                 "bounded_type", "function_type", "reference_type",
                                 "primitive_type", "type_identifier", "scoped_type_identifier"})) {
        if (auto t = util::trimmed_text(child, content)) type = std::move(*t);
      }
    }
    if (!name.empty() && name != "self") out.emplace_back(std::move(name), std::move(type));
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  bool after_arrow = false;
  for (TSNode child : util::children(node)) {
    if (!after_arrow) {
      after_arrow = kind(child) == "->";
      continue;
    }
    // The type is the first named child after the arrow that is neither the body nor a where
    // clause: `fn f() -> Result<T, E> where T: X {}` gives "Result<T, E>", and a function without
    // "->" gives none.
    if (ts_node_is_named(child) && !kind_is(child, {"block", "where_clause"})) {
      return util::trimmed_text(child, content);
    }
  }
  return std::nullopt;
}

Pairs extract_use_names(TSNode node, std::string_view content) {
  Pairs out;
  for (TSNode child : util::children(node)) {
    // `use a::b;` gives ("a::b", none), `use a::b as c;` gives ("a::b", "c"), and `use a::{b, c};`
    // hands the list to collect_use_list with an empty prefix.
    if (kind_is(child, {"identifier", "scoped_identifier", "use_wildcard"})) {
      if (auto t = node_text(child, content)) out.emplace_back(std::string(*t), std::nullopt);
    } else if (kind(child) == "use_as_clause") {
      auto parts = util::children(child);
      std::string path = first_child_text_or_empty(parts, content);
      if (!path.empty()) out.emplace_back(std::move(path), use_alias(parts, content));
    } else if (kind(child) == "scoped_use_list") {
      collect_use_list(child, content, "", out);
    }
  }
  return out;
}

void collect_use_list(TSNode node, std::string_view content, std::string_view prefix, Pairs& out) {
  // Nested lists (a::{b::{c, d}, e}) are expanded with an explicit stack instead of recursion,
  // so no nesting depth can exhaust the call stack. A nested list is expanded completely before
  // the next item of the list around it, which keeps the pairs in source order.
  struct Frame {
    std::vector<TSNode> items;
    size_t next = 0;
    std::string prefix;
  };
  // Joins the list's path children (self, crate and super included) onto the inherited prefix and
  // takes every child of its braced list; braces and commas among them match no case below and are
  // skipped.
  auto open = [&](TSNode scoped_list, std::string p) {
    Frame frame;
    for (TSNode child : util::children(scoped_list)) {
      if (kind_is(child, {"identifier", "scoped_identifier", "self", "crate", "super"})) {
        p = join_path(p, node_text(child, content).value_or(""));
      } else if (kind(child) == "use_list") {
        for (TSNode item : util::children(child)) frame.items.push_back(item);
      }
    }
    frame.prefix = std::move(p);
    return frame;
  };
  std::vector<Frame> stack;
  stack.push_back(open(node, std::string(prefix)));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    TSNode item = top.items[top.next++];
    // The prefix is copied because pushing a frame may reallocate the stack, after which top
    // refers to nothing.
    const std::string p = top.prefix;
    // Take a::{b::{c, d}, self}: the root frame's prefix is "a", and the nested list opens a frame
    // with "a::b" that gives "a::b::c" and "a::b::d". After it is popped, "self" gives "a::self".
    if (kind(item) == "self") {
      out.emplace_back(join_path(p, "self"), std::nullopt);
    } else if (kind_is(item, {"identifier", "scoped_identifier"})) {
      if (auto t = node_text(item, content)) out.emplace_back(join_path(p, *t), std::nullopt);
    } else if (kind(item) == "use_wildcard") {
      out.emplace_back(join_path(p, "*"), std::nullopt);
    } else if (kind(item) == "use_as_clause") {
      auto parts = util::children(item);
      out.emplace_back(join_path(p, first_child_text_or_empty(parts, content)),
                       use_alias(parts, content));
    } else if (kind(item) == "scoped_use_list") {
      stack.push_back(open(item, p));
    }
  }
}

}  // namespace tw::languages::rust_lang
