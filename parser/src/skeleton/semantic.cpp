#include "tw/core/text.h"

#include "skeleton/render.h"
#include "syntax/comment_kind.h"

#include <array>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace tw::skeleton {

namespace {

constexpr std::array<std::string_view, 9> kSkippedWords = {
    "let", "var", "const", "class", "async", "export", "import", "default", "function"};

constexpr std::array<std::string_view, 4> kNameKinds = {"name", "identifier", "type_identifier",
                                                        "property_identifier"};
constexpr std::array<std::string_view, 2> kDeclaratorNameKinds = {"name", "identifier"};

// The text of the first child of one of `kinds`; `found` tells whether such a child exists (its
// text may still be unreadable).
std::optional<std::string_view> first_child_text(TSNode node,
                                                 std::span<const std::string_view> kinds,
                                                 const Context& ctx, bool& found) {
  for (const Child& child : children(node)) {
    if (!contains(kinds, kind_of(child.node))) continue;
    found = true;
    return ctx.source.text(child.node);
  }
  found = false;
  return std::nullopt;
}

// Splits off the first white-space-separated word of `text` at or after `pos`.
std::string_view next_word(std::string_view text, size_t& pos) {
  while (pos < text.size()) {
    size_t after = pos;
    if (!text::is_white_space(text::next_scalar(text, after))) break;
    pos = after;
  }
  const size_t begin = pos;
  while (pos < text.size()) {
    size_t after = pos;
    if (text::is_white_space(text::next_scalar(text, after))) break;
    pos = after;
  }
  return text.substr(begin, pos - begin);
}

// The name from the first line: the first word that starts with a letter or "_" and is not a
// keyword, trailing "(" removed.
std::optional<std::string> name_from_line(std::string_view line) {
  size_t pos = 0;
  for (;;) {
    std::string_view word = next_word(line, pos);
    if (word.empty()) return std::nullopt;
    size_t first = 0;
    const char32_t c = text::next_scalar(word, first);
    if (!text::is_alphabetic(c) && c != '_') continue;
    if (contains(kSkippedWords, word)) continue;
    while (!word.empty() && word.back() == '(') word.remove_suffix(1);
    return std::string(word);
  }
}

// The name of a kind without a name field: its first child of a name kind, or the name inside a
// variable declarator, else the first word of its first line.
std::optional<std::string> child_or_line_name(TSNode node, const Context& ctx) {
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (contains(kNameKinds, kind)) {
      const auto text = ctx.source.text(child.node);
      if (!text) return std::nullopt;
      return std::string(*text);
    }
    if (kind != "variable_declarator") continue;
    bool found = false;
    const auto text = first_child_text(child.node, kDeclaratorNameKinds, ctx, found);
    if (!found) continue;
    if (!text) return std::nullopt;
    return std::string(*text);
  }
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  return name_from_line(text::first_line(*text));
}

// The identifier at the end of a C or C++ declarator chain (pointer, function, array and init
// declarators) or of a qualified name ("Repo::find" gives "find").
TSNode innermost_name(TSNode node) {
  for (;;) {
    TSNode inner = field(node, "declarator");
    if (ts_node_is_null(inner) && kind_of(node) == "qualified_identifier")
      inner = field(node, "name");
    if (ts_node_is_null(inner)) return node;
    node = inner;
  }
}

// The one spec of a Go type, var or const declaration; a null node for a group of several.
TSNode single_spec(TSNode node) {
  static constexpr std::array<std::string_view, 4> kSpecs = {"type_spec", "type_alias", "var_spec",
                                                             "const_spec"};
  TSNode spec{};
  for (const Child& child : children(node)) {
    if (!contains(kSpecs, kind_of(child.node))) continue;
    if (!ts_node_is_null(spec)) return TSNode{};
    spec = child.node;
  }
  return spec;
}

// What a node is named by.
enum class Naming {
  /// Its own name node (`found`).
  Own,
  /// No name of its own: a statement, a module docstring, a group of Go specs. No line.
  None,
  /// A kind without a name field: the first-child rule (`child_or_line_name`).
  FirstChild,
};

// The declaration's own name node: its name field, the identifier its declarator chain ends in,
// the name of its one Go spec, or the target of a Python assignment statement. Statements that
// declare nothing have none.
Naming own_name(TSNode node, const Context& ctx, TSNode& found) {
  const std::string_view kind = kind_of(node);
  // A package line declares nothing itself.
  if (kind == "package_clause" || kind == "package_declaration") return Naming::None;
  if (kind == "expression_statement" && ctx.language == Language::Python) {
    found = python_assigned_name(node);
    return ts_node_is_null(found) ? Naming::None : Naming::Own;
  }
  if (kind.ends_with("_statement") && !is_function_like(*ctx.kinds, kind)) return Naming::None;
  if (kind == "type_declaration" || kind == "var_declaration" || kind == "const_declaration") {
    const TSNode spec = single_spec(node);
    if (ts_node_is_null(spec)) return Naming::None;
    found = field(spec, "name");
    return ts_node_is_null(found) ? Naming::None : Naming::Own;
  }
  found = field(node, "name");
  if (ts_node_is_null(found)) {
    const TSNode declarator = field(node, "declarator");
    if (ts_node_is_null(declarator)) return Naming::FirstChild;
    found = innermost_name(declarator);
  }
  found = innermost_name(found);
  return Naming::Own;
}

std::optional<std::string> node_name(TSNode node, const Context& ctx) {
  TSNode name{};
  switch (own_name(node, ctx, name)) {
    case Naming::None:
      return std::nullopt;
    case Naming::FirstChild:
      return child_or_line_name(node, ctx);
    case Naming::Own:
      break;
  }
  const auto text = ctx.source.text(name);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

uint32_t line_span(TSNode node) {
  return ts_node_end_point(node).row - ts_node_start_point(node).row + 1;
}

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  while (text::starts_with(text, prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string return_part(TSNode node, const Context& ctx) {
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (kind != "return_type" && kind != "type_annotation") continue;
    const auto text = ctx.source.text(child.node);
    if (!text) return {};
    const std::string_view type =
        text::trim(strip_leading(strip_leading(text::trim(*text), ":"), "->"));
    return fmt::format(" -> {}", type);
  }
  return {};
}

// The text inside a Python function's docstring: the string that opens its body, without its
// prefix letters and quotes.
std::optional<std::string_view> python_docstring(TSNode node, const Context& ctx) {
  const TSNode body = field(node, "body");
  if (ts_node_is_null(body) || ts_node_named_child_count(body) == 0) return std::nullopt;
  const TSNode statement = ts_node_named_child(body, 0);
  if (kind_of(statement) != "expression_statement" || ts_node_named_child_count(statement) != 1) {
    return std::nullopt;
  }
  const TSNode string = ts_node_named_child(statement, 0);
  if (kind_of(string) != "string") return std::nullopt;
  auto text = ctx.source.text(string);
  if (!text) return std::nullopt;
  std::string_view doc = *text;
  while (!doc.empty() && doc.front() != '"' && doc.front() != '\'') doc.remove_prefix(1);
  for (std::string_view quote : {R"(""")", "'''", "\"", "'"}) {
    if (doc.size() >= 2 * quote.size() && doc.starts_with(quote) && doc.ends_with(quote)) {
      return doc.substr(quote.size(), doc.size() - 2 * quote.size());
    }
  }
  return std::nullopt;
}

// The doc a function's summary is taken from: a Python docstring, else the whole run of comments
// right before it, one comment a line.
std::optional<std::string> function_doc(const Item& item, const Context& ctx) {
  if (ctx.language == Language::Python) {
    if (const auto docstring = python_docstring(item.node, ctx)) return std::string(*docstring);
  }
  std::vector<std::string_view> lines;
  for (const TSNode comment : item.doc) {
    if (const auto text = ctx.source.text(comment)) lines.push_back(*text);
  }
  if (lines.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string function_line(const Item& item, const std::string& name, const Context& ctx) {
  std::optional<std::string> summary;
  if (const auto doc = function_doc(item, ctx)) summary = doc_summary(*doc);
  if (!summary) summary = verb_phrase(name);
  return fmt::format("// {}: {}{} ({}L)", name, *summary, return_part(item.node, ctx),
                     line_span(item.node));
}

// The base class named in a "superclass" or "class_heritage" child; none when there is none or
// when the found name is unreadable.
std::optional<std::string> base_class(TSNode node, const Context& ctx) {
  static constexpr std::array<std::string_view, 2> kIdentifiers = {"identifier", "type_identifier"};
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (kind != "superclass" && kind != "class_heritage") continue;
    for (const Child& part : children(child.node)) {
      const std::string_view part_kind = kind_of(part.node);
      if (part_kind == "extends_clause") {
        bool found = false;
        const auto text = first_child_text(part.node, kIdentifiers, ctx, found);
        if (!found) continue;
        if (!text) return std::nullopt;
        return std::string(*text);
      }
      if (contains(kIdentifiers, part_kind)) {
        const auto text = ctx.source.text(part.node);
        if (!text) return std::nullopt;
        return std::string(*text);
      }
    }
    const auto text = ctx.source.text(child.node);
    if (!text) continue;
    const std::string_view rest = text::trim(strip_leading(text::trim(*text), "extends"));
    if (rest.empty()) continue;
    size_t pos = 0;
    return std::string(next_word(rest, pos));
  }
  return std::nullopt;
}

std::string class_line(TSNode node, const std::string& name, const Context& ctx) {
  const auto base = base_class(node, ctx);
  return fmt::format("// class {}: {} methods{} ({}L)", name, count_methods(node, *ctx.kinds),
                     base ? ", extends " + *base : std::string(), line_span(node));
}

bool is_exportable(std::string_view kind, const Context& ctx) {
  return is_function_like(*ctx.kinds, kind) || contains(ctx.kinds->class_kinds, kind) ||
         kind == "enum_declaration" || kind == "lexical_declaration" ||
         kind == "variable_declaration" || kind == "interface_declaration" ||
         kind == "type_alias_declaration";
}

std::optional<std::string> exported_semantic(TSNode node, const Context& ctx) {
  for (const Child& child : children(node)) {
    const std::string_view kind = kind_of(child.node);
    if (kind == "export" || kind == "default") continue;
    if (is_exportable(kind, ctx))
      return skeletonize_semantic(make_item(child.node, child.prev), ctx);
  }
  return std::nullopt;
}

// Methods declared without a body: TypeScript method and abstract method signatures, Rust trait
// functions, Go interface methods, C++ member function declarations.
bool is_method_signature(TSNode member) {
  static constexpr std::array<std::string_view, 4> kSignatures = {
      "method_signature", "abstract_method_signature", "function_signature_item", "method_elem"};
  const std::string_view kind = kind_of(member);
  if (contains(kSignatures, kind)) return true;
  if (kind != "field_declaration" && kind != "declaration") return false;
  const TSNode declarator = ts_node_child_by_field_name(member, "declarator", 10);
  return !ts_node_is_null(declarator) && kind_of(declarator) == "function_declarator";
}

}  // namespace

uint32_t count_methods(TSNode node, const KindLists& kinds) {
  uint32_t count = 0;
  std::vector<TSNode> members;
  for (const TSNode container : member_containers(node)) {
    for (const Child& member : children(container)) members.push_back(member.node);
  }
  while (!members.empty()) {
    const TSNode member = members.back();
    members.pop_back();
    // Methods under a preprocessor conditional count as written without it.
    if (is_preproc_conditional(kind_of(member))) {
      for (const Child& inner : children(member)) members.push_back(inner.node);
      continue;
    }
    // So do methods in the blocks of a Python class body's compound statements.
    if (is_class_body_branch(kind_of(member))) {
      for (const Child& inner : children(member)) {
        if (kind_of(inner.node) != "block") {
          members.push_back(inner.node);
          continue;
        }
        for (const Child& held : children(inner.node)) members.push_back(held.node);
      }
      continue;
    }
    // Decorated and templated methods count like plain ones.
    const TSNode inner = unwrap_single(member);
    const std::string_view member_kind = kind_of(inner);
    if (is_function_like(kinds, member_kind) || member_kind == "method_definition" ||
        is_method_signature(inner)) {
      ++count;
    }
  }
  return count;
}

uint32_t count_enum_variants(TSNode node) {
  static constexpr std::array<std::string_view, 7> kVariants = {
      "enum_variant", "property_identifier", "enum_assignment",        "identifier",
      "enumerator",   "enum_constant",       "enum_member_declaration"};
  uint32_t count = 0;
  for (const TSNode container : member_containers(node)) {
    for (const Child& member : children(container)) {
      const std::string_view member_kind = kind_of(member.node);
      if (contains(kVariants, member_kind) ||
          member_kind.find("variant") != std::string_view::npos) {
        ++count;
      }
    }
  }
  return count;
}

std::optional<std::string> extract_const_type(TSNode node, const Context& ctx) {
  TSNode current = node;
  for (bool descended = true; descended;) {
    descended = false;
    for (const Child& child : children(current)) {
      const std::string_view kind = kind_of(child.node);
      if (kind == "type_annotation") {
        const auto text = ctx.source.text(child.node);
        if (!text) return std::nullopt;
        return std::string(text::trim(strip_leading(text::trim(*text), ":")));
      }
      if (kind == "variable_declarator") {
        current = child.node;
        descended = true;
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> skeletonize_semantic(const Item& item, const Context& ctx) {
  const TSNode node = item.node;
  const std::string_view kind = kind_of(node);
  if (kind == "export_statement") return exported_semantic(node, ctx);
  // A C# top-level statement holds a local function like any other statement.
  if (kind == "global_statement" && ts_node_named_child_count(node) == 1) {
    Item inner = item;
    inner.node = ts_node_named_child(node, 0);
    return skeletonize_semantic(inner, ctx);
  }
  if (contains(ctx.kinds->import_kinds, kind)) return std::nullopt;
  // Comments summarise nothing, whatever the grammar calls them: Rust and Java name theirs
  // "line_comment" and "block_comment", which would otherwise read as declarations named after
  // their first word.
  if (syntax::is_comment_kind(kind)) return std::nullopt;
  const auto name = node_name(node, ctx);
  if (!name) return std::nullopt;
  if (is_function_like(*ctx.kinds, kind)) return function_line(item, *name, ctx);
  if (contains(ctx.kinds->class_kinds, kind) || kind == "interface_declaration") {
    return class_line(node, *name, ctx);
  }
  if (kind == "enum_declaration" || kind == "enum_item" || kind == "enum_specifier") {
    return fmt::format("// enum {}: {} variants ({}L)", *name, count_enum_variants(node),
                       line_span(node));
  }
  if (kind == "mod_item") return fmt::format("// mod {} ({}L)", *name, line_span(node));
  if (kind == "impl_item") {
    return fmt::format("// {}: impl {} methods ({}L)", *name, count_methods(node, *ctx.kinds),
                       line_span(node));
  }
  if (kind == "type_alias_declaration") {
    return fmt::format("// type {} ({}L)", *name, line_span(node));
  }
  if (kind == "const_item" || kind == "lexical_declaration" || kind == "variable_declaration") {
    const auto type = extract_const_type(node, ctx);
    return fmt::format("// const {}{}", *name, type ? ": " + *type : std::string());
  }
  return fmt::format("// {} ({}L)", *name, line_span(node));
}

}  // namespace tw::skeleton
