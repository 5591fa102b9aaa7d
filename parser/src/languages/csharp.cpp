/*
 * Reads C# declarations from tree-sitter nodes through the shared adapter helpers: the declared
 * name, the access level from modifier keywords, doc comments, the header before the body,
 * parameter pairs, the return type and using directives. Each function stands alone, takes a node
 * plus the file's whole content, and answers none or a fallback when a piece cannot be read.
 */
#include "languages/csharp.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>

namespace tw::languages::csharp {

namespace {

using util::kind;
using util::kind_is;
using util::node_text;

// The child in the node's "name" field, if any.
std::optional<TSNode> name_field(TSNode node) {
  // The 4 is the byte length of "name", which the tree-sitter call takes along with the field
  // name.
  TSNode name = ts_node_child_by_field_name(node, "name", 4);
  if (ts_node_is_null(name)) return std::nullopt;
  return name;
}

// Any kind whose name contains "type" passes, such as predefined_type or nullable_type;
// type_parameter_list would pass too, so extract_return_type skips it first.
bool is_return_type_kind(TSNode node) {
  return kind_is(node, {"generic_name", "qualified_name"}) ||
         kind(node).find("type") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  // The grammar's "name" field, not the first identifier: in Widget Build() the first identifier
  // is the return type.
  if (auto name = name_field(node)) {
    auto t = node_text(*name, content);
    if (!t) return std::nullopt;
    return std::string(*t);
  }
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return class_name(node, content);
}

// Keywords are gathered as flags first, so their written order does not matter: "internal
// protected" and "protected internal" both give ProtectedInternal.
AccessModifier extract_access_modifier(TSNode node, std::string_view content) {
  bool is_public = false, is_protected = false, is_private = false, is_internal = false;
  for (TSNode child : util::children(node)) {
    if (kind(child) != "modifier") continue;
    std::string_view t = text::trim(node_text(child, content).value_or(""));
    is_public |= t == "public";
    is_protected |= t == "protected";
    is_private |= t == "private";
    is_internal |= t == "internal";
  }
  // Public wins over every other keyword, and the two-keyword forms are tested before protected or
  // private alone, or "private protected" would come out as Protected.
  if (is_public) return AccessModifier::Public;
  if (is_private && is_protected) return AccessModifier::PrivateProtected;
  if (is_protected && is_internal) return AccessModifier::ProtectedInternal;
  if (is_protected) return AccessModifier::Protected;
  if (is_private) return AccessModifier::Private;
  if (is_internal) return AccessModifier::Internal;
  return AccessModifier::Default;
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  auto nearest = util::previous_sibling(node);
  if (!nearest || kind(*nearest) != "comment") return std::nullopt;
  auto first = node_text(*nearest, content);
  if (!first) return std::nullopt;
  // A nearest comment that is not a "///" line is returned whole, markers kept, as the only doc
  // text.
  if (!text::starts_with(*first, "///")) return std::string(text::trim(*first));
  std::vector<std::string_view> lines;
  // The walk goes upward from the nearest comment; the callback returns false, ending the run, at
  // the first comment that cannot be read or is not a "///" line.
  util::for_each_comment_above(nearest, node, "comment", [&](TSNode comment, TSNode) {
    auto t = node_text(comment, content);
    if (!t) return false;
    std::string_view line = text::trim(*t);
    if (!text::starts_with(line, "///")) return false;
    lines.push_back(line);
    return true;
  });
  // Lines were gathered nearest first, so reversing puts them back in file order.
  std::reverse(lines.begin(), lines.end());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Drops the marker and one following blank: "/// Adds x" gives "Adds x", "///x" gives "x".
    line.remove_prefix(text::starts_with(line, "/// ") ? 4 : 3);
    if (i > 0) out += '\n';
    out += line;
  }
  return out;
}

std::string extract_signature(TSNode node, std::string_view content) {
  // Declarations with neither a class body nor a method block, such as an abstract method, fall
  // back to their first line.
  return util::header_before_child(node, content, {"declaration_list", "block"})
      .value_or(util::first_line_trimmed(node, content));
}

std::vector<std::pair<std::string, std::string>> extract_parameters(TSNode node,
                                                                    std::string_view content) {
  std::vector<std::pair<std::string, std::string>> out;
  for (TSNode list : util::children(node)) {
    if (kind(list) != "parameter_list") continue;
    for (TSNode param : util::children(list)) {
      if (kind(param) != "parameter") continue;
      std::string type;
      std::string name;
      bool has_name = false;
      for (TSNode child : util::children(param)) {
        // Everything after "=" is the default value, never the name (int a = MaxA is a).
        if (kind(child) == "=") break;
        if (kind_is(child, {"array_type", "tuple_type", "generic_name", "nullable_type",
                            "qualified_name", "predefined_type"})) {
          type = util::trimmed_text(child, content).value_or("");
        } else if (kind(child) == "identifier") {
          std::string t = util::trimmed_text(child, content).value_or("");
          if (has_name || !type.empty()) {
            name = std::move(t);
            has_name = true;
          } else {
            type = std::move(t);
          }
        }
      }
      if (type.empty() && !has_name) continue;
      // A parameter with one identifier and no type kind, such as a bare x, lands here and moves
      // it to the name with an empty type.
      if (!has_name) {
        name = std::move(type);
        type.clear();
      }
      out.emplace_back(std::move(type), std::move(name));
    }
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  if (kind(node) == "constructor_declaration") return std::nullopt;
  const auto name = name_field(node);
  std::optional<std::string> candidate;
  for (TSNode child : util::children(node)) {
    if (kind_is(child, {"modifier", "attribute_list", "type_parameter_list"})) continue;
    // With a name field, the last type-like child or identifier before the name wins: "public
    // static Widget Build()" skips both modifiers, keeps Widget and returns it on reaching Build.
    if (name) {
      // The declared name ends the scan; a bare-name return type (Widget Build()) is an
      // identifier before it.
      if (ts_node_eq(child, *name)) return candidate;
      if (kind(child) == "identifier" || is_return_type_kind(child)) {
        candidate = util::trimmed_text(child, content);
      }
      continue;
    }
    // Without a name field, the first identifier ends the scan and the type-like child seen before
    // it is the answer.
    if (kind(child) == "identifier") return candidate;
    if (is_return_type_kind(child)) candidate = util::trimmed_text(child, content);
  }
  return std::nullopt;
}

std::optional<std::string> extract_using_directive(TSNode node, std::string_view content) {
  if (kind(node) != "using_directive") return std::nullopt;
  auto t = node_text(node, content);
  if (!t) return std::nullopt;
  std::string_view s = text::trim(*t);
  // Strips the keywords and trailing semicolons: "using static System.Math;" gives "System.Math".
  if (text::starts_with(s, "using ")) s = text::trim(s.substr(6));
  if (text::starts_with(s, "static ")) s = text::trim(s.substr(7));
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace tw::languages::csharp
