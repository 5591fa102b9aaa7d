#include "languages/cpp_lang.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"
#include "languages/c_lang.h"

#include <cstring>

namespace tw::languages::cpp_lang {

namespace {

using util::append_trimmed;
using util::kind;
using util::kind_is;
using util::node_text;
using util::owned;

// Pieces of a type. Qualified types (std::string, std::vector<int>) are "qualified_identifier"
// nodes in this grammar, which has no "scoped_type_identifier".
bool is_type_part(TSNode node) {
  return kind_is(node, {"auto", "decltype", "template_type", "primitive_type", "type_qualifier",
                        "type_identifier", "sized_type_specifier", "qualified_identifier",
                        "placeholder_type_specifier"});
}

bool is_name_kind(TSNode node) {
  return kind_is(node, {"identifier", "field_identifier", "destructor_name", "operator_name"});
}

std::optional<TSNode> field(TSNode node, const char* name) {
  TSNode child = ts_node_child_by_field_name(node, name, static_cast<uint32_t>(strlen(name)));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

// The innermost "qualified_identifier" of a qualified name: ns::A::run nests A::run inside ns::.
TSNode innermost_qualified(TSNode qualified) {
  for (;;) {
    std::optional<TSNode> last;
    for (TSNode child : util::children(qualified)) {
      if (is_name_kind(child) ||
          kind_is(child, {"qualified_identifier", "template_function", "template_method"})) {
        last = child;
      }
    }
    if (!last || kind(*last) != "qualified_identifier") return qualified;
    qualified = *last;
  }
}

// The declared name of a qualified name: its last component, through any nesting.
std::optional<std::string> qualified_last_name(TSNode qualified, std::string_view content) {
  std::optional<TSNode> last;
  for (TSNode child : util::children(innermost_qualified(qualified))) {
    if (is_name_kind(child) || kind_is(child, {"template_function", "template_method"})) {
      last = child;
    }
  }
  if (!last) return std::nullopt;
  // A specialisation (A::f<int>) is named by its template's name.
  if (kind_is(*last, {"template_function", "template_method"})) last = field(*last, "name");
  if (!last) return std::nullopt;
  return owned(node_text(*last, content));
}

// The declarator's name node: the first child of a name kind, a qualified name, or a pointer or
// reference declarator to look through; none when the declarator has none.
std::optional<TSNode> decisive_declarator_child(TSNode declarator) {
  for (TSNode child : util::children(declarator)) {
    if (is_name_kind(child) ||
        kind_is(child,
                {"qualified_identifier", "template_function", "pointer_declarator",
                 "reference_declarator", "parenthesized_declarator", "attributed_declarator"})) {
      return child;
    }
  }
  return std::nullopt;
}

// The name node of a function's declarator (a name kind or "qualified_identifier"), found
// through pointer and reference declarators with a loop.
std::optional<TSNode> function_declarator_name_node(TSNode node) {
  TSNode at = node;
  bool in_declarator = false;  // `at` is a function declarator (or an attributed name in one)
  for (;;) {
    if (in_declarator) {
      auto decisive = decisive_declarator_child(at);
      if (!decisive) {
        // No name of its own: look for a function declarator nested in it.
        in_declarator = false;
        continue;
      }
      if (is_name_kind(*decisive) ||
          kind_is(*decisive, {"qualified_identifier", "template_function"})) {
        return decisive;
      }
      // operator== [[nodiscard]] (...) wraps the name with its attributes.
      in_declarator = kind(*decisive) == "attributed_declarator";
      at = *decisive;
      continue;
    }
    std::optional<TSNode> next;
    for (TSNode child : util::children(at)) {
      if (kind_is(child, {"pointer_declarator", "reference_declarator", "parenthesized_declarator",
                          "function_declarator"})) {
        next = child;
        break;
      }
    }
    if (!next) return std::nullopt;
    in_declarator = kind(*next) == "function_declarator";
    at = *next;
  }
}

// What a class member may stand in between it and the class body.
bool is_member_holder(TSNode node) {
  return kind_is(node, {"preproc_if", "preproc_ifdef", "preproc_elif", "preproc_elifdef",
                        "preproc_else", "field_declaration"});
}

// Whether the access specifier nearest before `member` in the member list `list` is public; none
// when there is none. The keywords are searched backwards in the text and each hit is checked
// in the tree (a hit may sit in a comment, a name or a nested class), so a long class body is
// not walked member by member for every member.
std::optional<bool> nearest_access_is_public(TSNode list, TSNode member, std::string_view content) {
  const uint32_t base = ts_node_start_byte(list);
  const uint32_t limit = ts_node_start_byte(member);
  if (limit > content.size() || base > limit) return std::nullopt;
  const std::string_view region = content.substr(base, limit - base);
  size_t end = region.size();  // search for keywords that start before `end`
  while (end > 0) {
    // Every keyword begins with "p": jump between those letters (memrchr is fast) instead of
    // matching the three words at every position.
    const void* p = memrchr(region.data(), 'p', end);
    if (p == nullptr) return std::nullopt;
    const size_t at = static_cast<size_t>(static_cast<const char*>(p) - region.data());
    end = at;
    size_t word_size = 0;
    for (std::string_view word : {"public", "protected", "private"}) {
      if (text::starts_with(region.substr(at), word)) word_size = word.size();
    }
    if (word_size == 0) continue;
    const uint32_t start = base + static_cast<uint32_t>(at);
    TSNode hit =
        ts_node_descendant_for_byte_range(list, start, start + static_cast<uint32_t>(word_size));
    if (kind(hit) != "access_specifier") {
      auto up = util::parent(hit);
      if (!up) continue;
      hit = *up;
    }
    if (kind(hit) != "access_specifier" || ts_node_start_byte(hit) != start) continue;
    auto owner = util::parent(hit);
    while (owner && is_member_holder(*owner)) owner = util::parent(*owner);
    if (!owner || !ts_node_eq(*owner, list)) continue;
    auto t = node_text(hit, content);
    if (!t) continue;
    std::string_view word = text::trim(*t);
    while (!word.empty() && word.back() == ':') word.remove_suffix(1);
    return text::trim(word) == "public";
  }
  return std::nullopt;
}

std::pair<std::string, std::optional<std::string>> read_parameter(TSNode decl,
                                                                  std::string_view content) {
  std::string name;
  std::vector<std::string> parts;
  for (TSNode child : util::children(decl)) {
    const std::string_view k = kind(child);
    // What follows "=" is the default value: never a name or a type part (int v = kDef is v).
    if (k == "=") break;
    if (k == "identifier") {
      if (auto t = util::trimmed_text(child, content)) name = std::move(*t);
    } else if (is_type_part(child)) {
      append_trimmed(parts, child, content);
    } else if (k == "pointer_declarator" || k == "reference_declarator" ||
               k == "array_declarator" || k == "abstract_array_declarator") {
      if (auto id = find_identifier_in_declarator(child, content)) name = std::move(*id);
      if (k == "pointer_declarator") {
        parts.emplace_back("*");
      } else if (k == "reference_declarator") {
        parts.emplace_back(util::first_child_of_kind(child, {"&&"}) ? "&&" : "&");
      } else {
        parts.emplace_back("[]");
      }
    } else if (k == "abstract_pointer_declarator") {
      parts.emplace_back("*");
    } else if (k == "abstract_reference_declarator") {
      parts.emplace_back(util::first_child_of_kind(child, {"&&"}) ? "&&" : "&");
    }
  }
  std::optional<std::string> type;
  if (!parts.empty()) type = util::join(parts, " ");
  if (name.empty() && type) name = *type;
  return {std::move(name), std::move(type)};
}

}  // namespace

bool declares_only(TSNode node) {
  if (kind_is(node, {"class_specifier", "struct_specifier"})) {
    return ts_node_is_null(ts_node_child_by_field_name(node, "body", 4));
  }
  return kind(node) == "function_definition" &&
         util::first_child_of_kind(node, {"delete_method_clause"}).has_value();
}

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"type_identifier", "identifier"});
}

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  if (auto name = find_function_declarator_name(node, content)) return name;
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> qualified_parent(TSNode node, std::string_view content) {
  auto name = function_declarator_name_node(node);
  if (!name || kind(*name) != "qualified_identifier") return std::nullopt;
  auto scope = field(innermost_qualified(*name), "scope");
  if (!scope) return std::nullopt;
  if (kind(*scope) == "template_type") scope = field(*scope, "name");
  if (!scope) return std::nullopt;
  return owned(node_text(*scope, content));
}

std::optional<std::string> qualified_owner(TSNode node, std::string_view content) {
  auto name = function_declarator_name_node(node);
  if (!name || kind(*name) != "qualified_identifier") return std::nullopt;
  auto t = node_text(*name, content);
  if (!t) return std::nullopt;
  // Template arguments and blanks left out; an operator's "<" opens nothing that closes, which
  // only drops the operator's own name.
  std::string plain;
  int depth = 0;
  for (const char c : *t) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      plain += c;
    }
  }
  const size_t last = plain.rfind("::");
  if (last == std::string::npos) return std::nullopt;
  std::string owner = plain.substr(0, last);
  if (owner.starts_with("::")) owner.erase(0, 2);
  if (owner.empty()) return std::nullopt;
  return owner;
}

std::optional<std::pair<std::string, std::string>> macro_block_names(TSNode node,
                                                                     std::string_view content) {
  auto name = find_function_declarator_name(node, content);
  if (!name || name->empty()) return std::nullopt;
  for (const char c : *name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  }
  auto declarator = find_function_declarator_node(node);
  if (!declarator) return std::nullopt;
  std::vector<std::string> names;
  for (TSNode list : util::children(*declarator)) {
    if (kind(list) != "parameter_list") continue;
    for (TSNode parameter : util::children(list)) {
      if (!ts_node_is_named(parameter)) continue;
      if (kind(parameter) != "parameter_declaration" || ts_node_named_child_count(parameter) != 1) {
        return std::nullopt;
      }
      const TSNode only = ts_node_named_child(parameter, 0);
      if (kind(only) != "type_identifier" && kind(only) != "identifier") return std::nullopt;
      auto text = node_text(only, content);
      if (!text || text->empty()) return std::nullopt;
      names.emplace_back(*text);
    }
  }
  if (names.size() < 2) return std::nullopt;
  std::string suite = names.front();
  for (size_t i = 1; i + 1 < names.size(); ++i) suite += "::" + names[i];
  return std::make_pair(std::move(suite), std::move(names.back()));
}

std::optional<std::string> namespace_name(TSNode node, std::string_view content) {
  if (kind(node) != "namespace_definition") return std::nullopt;
  auto name = field(node, "name");
  if (!name) return std::nullopt;
  auto text = owned(node_text(*name, content));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool is_exported(TSNode node, std::string_view content) {
  // A member may stand in a conditional block of the class body, a nested class in a field
  // declaration: the access of the place it stands in the class body decides.
  auto parent = util::parent(node);
  while (parent && is_member_holder(*parent)) parent = util::parent(*parent);
  if (!parent || kind(*parent) != "field_declaration_list") {
    return c_lang::is_exported(node, content);
  }
  if (auto access = nearest_access_is_public(*parent, node, content)) return *access;
  auto owner = util::parent(*parent);
  return owner && kind(*owner) == "struct_specifier";
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  if (auto doc = c_lang::extract_docstring(node, content)) return doc;
  // A template's comment stands above its "template <...>" line, outside the definition.
  auto parent = util::parent(node);
  if (parent && kind(*parent) == "template_declaration") {
    return c_lang::extract_docstring(*parent, content);
  }
  return std::nullopt;
}

std::string extract_signature(TSNode node, std::string_view content) {
  return util::header_before_child(node, content, {"compound_statement", "field_declaration_list"})
      .value_or(util::first_line_trimmed(node, content));
}

std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto declarator = find_function_declarator_node(node);
  if (!declarator) return out;
  for (TSNode list : util::children(*declarator)) {
    if (kind(list) != "parameter_list") continue;
    for (TSNode decl : util::children(list)) {
      if (kind_is(decl, {"parameter_declaration", "optional_parameter_declaration"})) {
        out.push_back(read_parameter(decl, content));
      }
    }
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  // Only functions and methods return something: a class or a using declaration has type parts
  // (its name, the qualified name it brings in) but no return type.
  if (!find_function_declarator_node(node)) return std::nullopt;
  std::vector<std::string> parts;
  for (TSNode child : util::children(node)) {
    if (kind_is(child, {"pointer_declarator", "function_declarator", "reference_declarator"})) {
      break;
    }
    if (is_type_part(child)) append_trimmed(parts, child, content);
  }
  if (parts.empty()) return std::nullopt;
  return util::join(parts, " ");
}

std::optional<TSNode> find_function_declarator_node(TSNode node) {
  auto found = util::find_through(node, "function_declarator",
                                  {"pointer_declarator", "reference_declarator"});
  // A function that returns a function pointer, void (*handler(int sig))(int): the outer
  // declarator holds the returned pointer's parameters, the function's own declarator sits in
  // its parentheses.
  while (found) {
    auto inner = util::first_child_of_kind(*found, {"parenthesized_declarator"});
    if (!inner) break;
    auto nested = util::find_through(
        *inner, "function_declarator",
        {"pointer_declarator", "reference_declarator", "parenthesized_declarator"});
    if (!nested) break;
    found = nested;
  }
  return found;
}

std::optional<std::string> find_function_declarator_name(TSNode node, std::string_view content) {
  auto name = function_declarator_name_node(node);
  if (!name) return std::nullopt;
  if (kind(*name) == "qualified_identifier") return qualified_last_name(*name, content);
  // An explicit specialisation (f<int>) is named by its template's name.
  if (kind(*name) == "template_function") name = field(*name, "name");
  if (!name) return std::nullopt;
  return owned(node_text(*name, content));
}

std::optional<std::string> find_identifier_in_declarator(TSNode node, std::string_view content) {
  TSNode at = node;
  for (;;) {
    auto decisive = util::first_child_of_kind(
        at, {"identifier", "pointer_declarator", "reference_declarator", "array_declarator"});
    if (!decisive) return std::nullopt;
    if (kind(*decisive) == "identifier") return util::trimmed_text(*decisive, content);
    at = *decisive;
  }
}

std::optional<std::string> extract_include_path(TSNode node, std::string_view content) {
  return c_lang::extract_include_path(node, content);
}

std::optional<std::string> extract_using_target(TSNode node, std::string_view content) {
  auto t = node_text(node, content);
  if (!t) return std::nullopt;
  std::string_view s = text::trim(*t);
  if (!text::starts_with(s, "using ")) return std::nullopt;
  s.remove_prefix(6);
  if (s.size() >= 10 && text::starts_with(s, "namespace") && s[9] == ' ') {
    s.remove_prefix(10);
  }
  s = text::trim(s);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace tw::languages::cpp_lang
