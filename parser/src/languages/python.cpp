/*
 * Reads Python definitions from a tree-sitter tree and the file's text: names, export status,
 * docstrings, decorators, signature, parameters, return annotation and import parts. Export status
 * joins two checks. First, no name on the path from a definition out through its enclosing classes
 * may start with "_". Second, when the module has a non-empty `__all__` list, the outermost name
 * must appear in it. module_export_list finds that list by searching the text for "__all__" and
 * confirming each hit in the tree. read_parameter maps each kind of parameter node to a (name,
 * type) pair or drops it.
 */
#include "languages/python.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>
#include <cstring>

namespace tw::languages::python {

namespace {

using util::kind;
using util::kind_is;
using util::node_text;

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The strings of a qualifying `__all__ = [...]` statement; none when the statement does not
// qualify; an unreadable text sets `unreadable`.
std::optional<std::vector<std::string>> export_list_of(TSNode statement, std::string_view content,
                                                       bool& unreadable) {
  auto parts = util::children(statement);
  // Only the shape `target = value` with at least three children counts: target, "=", value.
  if (parts.empty() || kind(parts[0]) != "assignment") return std::nullopt;
  auto assignment = util::children(parts[0]);
  if (assignment.size() < 3) return std::nullopt;
  auto target = node_text(assignment[0], content);
  if (!target) {
    unreadable = true;
    return std::nullopt;
  }
  // The target's trimmed text must be exactly "__all__", so a hit inside a longer identifier is
  // rejected here.
  if (text::trim(*target) != "__all__") return std::nullopt;
  if (!kind_is(assignment[2], {"list", "tuple"})) return std::nullopt;
  std::vector<std::string> names;
  for (TSNode item : util::children(assignment[2])) {
    // Non-string items, such as names or concatenations, are skipped rather than failing the list.
    if (kind(item) != "string") continue;
    auto t = node_text(item, content);
    if (!t) {
      unreadable = true;
      return std::nullopt;
    }
    std::string_view s = *t;
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
    names.emplace_back(s);
  }
  return names;
}

// The module-level expression statement whose assignment target is the identifier starting at
// `start`, if that is what stands there.
std::optional<TSNode> export_statement_at(TSNode module, uint32_t start) {
  // The range spans the seven bytes of "__all__". The smallest node covering it must be an
  // identifier that starts exactly there.
  TSNode target = ts_node_descendant_for_byte_range(module, start, start + 7);
  if (kind(target) != "identifier" || ts_node_start_byte(target) != start) return std::nullopt;
  auto assignment = util::parent(target);
  if (!assignment || kind(*assignment) != "assignment") return std::nullopt;
  // The identifier must be the assignment's first child and the assignment the statement's first
  // child, so "x = __all__" is not taken for the export list.
  if (!ts_node_eq(ts_node_child(*assignment, 0), target)) return std::nullopt;
  auto statement = util::parent(*assignment);
  if (!statement || kind(*statement) != "expression_statement") return std::nullopt;
  if (!ts_node_eq(ts_node_child(*statement, 0), *assignment)) return std::nullopt;
  auto owner = util::parent(*statement);
  // The statement must sit directly in the module; an `__all__` assigned inside a function or an
  // if block is ignored.
  if (!owner || !ts_node_eq(*owner, module)) return std::nullopt;
  return statement;
}

// The module's `__all__` entries; none when the module has no (readable, non-empty) list.
std::optional<std::vector<std::string>> module_export_list(TSNode module,
                                                           std::string_view content) {
  // The statements are found through the text: every definition asks for the list, and walking
  // the module's children each time is quadratic in a long module. Each occurrence of the name
  // is checked in the tree: a module-level statement whose assignment target it is.
  constexpr std::string_view kName = "__all__";
  const uint32_t base = ts_node_start_byte(module);
  const uint32_t end = std::min<uint32_t>(ts_node_end_byte(module), content.size());
  // An empty or out-of-range module span has no list.
  if (base >= end) return std::nullopt;
  const std::string_view text = content.substr(base, end - base);
  for (size_t from = 0; from < text.size();) {
    // memmem returns the next byte match. from then moves past the match so the same occurrence is
    // not found twice.
    const void* hit = memmem(text.data() + from, text.size() - from, kName.data(), kName.size());
    if (hit == nullptr) return std::nullopt;
    const auto at = static_cast<uint32_t>(static_cast<const char*>(hit) - text.data());
    from = at + kName.size();
    auto statement = export_statement_at(module, base + at);
    if (!statement) continue;
    bool unreadable = false;
    auto names = export_list_of(*statement, content, unreadable);
    // One unreadable text makes the whole module count as having no list, rather than a partial
    // one.
    if (unreadable) return std::nullopt;
    // An empty or non-qualifying list lets the search go on, so a later non-empty `__all__` is
    // used instead.
    if (names && !names->empty()) return names;
  }
  return std::nullopt;
}

// The class whose body holds the definition directly (through its decorators), if any.
std::optional<TSNode> enclosing_class(TSNode definition) {
  std::optional<TSNode> up = util::parent(definition);
  // A decorated definition is wrapped in "decorated_definition", so that layer is skipped before
  // looking for the class body block.
  if (up && kind(*up) == "decorated_definition") up = util::parent(*up);
  if (!up || kind(*up) != "block") return std::nullopt;
  up = util::parent(*up);
  if (!up || kind(*up) != "class_definition") return std::nullopt;
  return up;
}

// A parameter's name: the text of its first child.
std::optional<std::string> first_child_name(TSNode param, std::string_view content) {
  auto parts = util::children(param);
  if (parts.empty()) return std::nullopt;
  auto t = node_text(parts[0], content);
  // An unreadable first child still yields a name, the empty string.
  return std::string(t.value_or(""));
}

std::optional<std::string> type_field(TSNode param, std::string_view content) {
  // "type" is the field name and 4 its length in bytes.
  TSNode type = ts_node_child_by_field_name(param, "type", 4);
  if (ts_node_is_null(type)) return std::nullopt;
  auto t = node_text(type, content);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<std::string> splat_name(TSNode pattern, std::string_view content,
                                      std::string_view stars) {
  auto parts = util::children(pattern);
  if (parts.size() < 2) return std::nullopt;
  auto t = node_text(parts[1], content);
  if (!t) return std::nullopt;
  // The stars are prefixed to the name: a list splat over "args" gives "*args", a dictionary splat
  // over "kwargs" gives "**kwargs".
  return std::string(stars) + std::string(*t);
}

// One child of "parameters": its (name, type), or none when it is left out.
std::optional<std::pair<std::string, std::optional<std::string>>> read_parameter(
    TSNode param, std::string_view content) {
  const std::string_view k = kind(param);
  std::optional<std::string> name;
  std::optional<std::string> type;
  if (k == "identifier") {
    auto t = node_text(param, content);
    if (t) name = std::string(*t);
  } else if (k == "typed_parameter") {
    // A typed parameter always gets a name, possibly empty. A typed default parameter gets a type
    // only when its name was read.
    name = first_child_name(param, content).value_or("");
    type = type_field(param, content);
  } else if (k == "default_parameter") {
    name = first_child_name(param, content);
  } else if (k == "typed_default_parameter") {
    name = first_child_name(param, content);
    if (name) type = type_field(param, content);
  } else if (k == "list_splat_pattern" || k == "dictionary_splat_pattern") {
    auto n = splat_name(param, content, k == "list_splat_pattern" ? "*" : "**");
    if (!n) return std::nullopt;
    // Splat parameters return here, with no type, before the self/cls filter.
    return std::pair<std::string, std::optional<std::string>>(std::move(*n), std::nullopt);
  }
  // Other kinds, such as separators, leave name unset and are dropped. A parameter named "self" or
  // "cls" is dropped at any position.
  if (!name || *name == "self" || *name == "cls") return std::nullopt;
  return std::pair<std::string, std::optional<std::string>>(std::move(*name), std::move(type));
}

// The first white-space-separated word of a text.
std::optional<std::string> first_word(std::string_view s) {
  s = text::trim_start(s);
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    // next_scalar advances next over one character, so a multi-byte character is never split; the
    // first white space ends the word.
    if (text::is_white_space(text::next_scalar(s, next))) break;
    pos = next;
  }
  if (pos == 0) return std::nullopt;
  return std::string(s.substr(0, pos));
}

}  // namespace

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  return function_name(node, content);
}

ExportList export_list(TSNode root, std::string_view content) {
  ExportList list;
  // Only a "module" root can carry the list; any other root gives an unlisted ExportList, so only
  // the underscore rule applies.
  if (kind(root) != "module") return list;
  auto names = module_export_list(root, content);
  if (!names) return list;
  list.listed = true;
  list.names.insert(names->begin(), names->end());
  return list;
}

bool is_exported(TSNode node, std::string_view content, const ExportList& exports) {
  // A member is exported when its own name is public and its class is exported: the module's
  // list names the outermost class only.
  std::optional<std::string> name;
  // Example: for method get in class Api, "get" is checked first, then "Api". The final name is
  // the outermost class's, and it alone is looked up in the list.
  for (std::optional<TSNode> current = node; current; current = enclosing_class(*current)) {
    name = function_name(*current, content);
    if (!name || text::starts_with(*name, "_")) return false;
  }
  return !exports.listed || exports.names.contains(*name);
}

bool is_exported(TSNode node, std::string_view content) {
  // The export list is rebuilt from the tree root on every call; callers checking many nodes can
  // build it once and use the three-argument overload.
  return is_exported(node, content, export_list(ts_tree_root_node(node.tree), content));
}

std::string clean_docstring(std::string_view raw) {
  std::string_view s = text::trim(raw);
  // The length check ensures the opening and closing quote runs do not overlap: '"""Doc."""'
  // becomes "Doc.". Single-quoted strings keep their quotes.
  if (s.size() >= 6 && ((text::starts_with(s, "\"\"\"") && text::ends_with(s, "\"\"\"")) ||
                        (text::starts_with(s, "'''") && text::ends_with(s, "'''")))) {
    s = s.substr(3, s.size() - 6);
  }
  return std::string(text::trim(s));
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content, TSNode prev,
                                             TSNode parent, TSNode parent_prev) {
  for (TSNode block : util::children(node)) {
    if (kind(block) != "block") continue;
    for (TSNode child : util::children(block)) {
      // Comments and unnamed tokens before the first statement are skipped. Any other first
      // statement, or an expression statement that is not a string, means there is no docstring.
      if (kind(child) == "comment" || !ts_node_is_named(child)) continue;
      if (kind(child) != "expression_statement") break;
      auto parts = util::children(child);
      if (parts.empty() || !kind_is(parts[0], {"string", "concatenated_string"})) break;
      auto t = node_text(parts[0], content);
      if (!t) return std::nullopt;
      return clean_docstring(*t);
    }
  }
  auto comment_text = [&](TSNode comment) -> std::optional<std::string> {
    auto t = node_text(comment, content);
    if (!t) return std::nullopt;
    return std::string(*t);
  };
  // When there is no docstring, only the one comment directly before the definition is used, or
  // for a decorated definition the one before its decorators.
  if (!ts_node_is_null(prev) && kind(prev) == "comment") return comment_text(prev);
  if (!ts_node_is_null(parent) && kind(parent) == "decorated_definition" &&
      !ts_node_is_null(parent_prev) && kind(parent_prev) == "comment") {
    return comment_text(parent_prev);
  }
  return std::nullopt;
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  const TSNode parent = ts_node_parent(node);
  // A null parent gives a null TSNode for parent_prev, which the four-argument overload checks
  // before use.
  const TSNode parent_prev = ts_node_is_null(parent) ? TSNode{} : ts_node_prev_sibling(parent);
  return extract_docstring(node, content, ts_node_prev_sibling(node), parent, parent_prev);
}

std::vector<std::string> extract_decorators(TSNode node, std::string_view content) {
  std::vector<std::string> out;
  auto parent = util::parent(node);
  if (!parent || kind(*parent) != "decorated_definition") return out;
  for (TSNode child : util::children(*parent)) {
    if (kind(child) != "decorator") continue;
    if (auto t = util::trimmed_text(child, content)) out.push_back(std::move(*t));
  }
  return out;
}

std::string extract_signature(TSNode node, std::string_view content) {
  std::string header;
  // Trailing colons are removed from the text before the body, so "def f(x):" becomes "def f(x)".
  // With no block, the first line is used.
  if (auto head = util::header_before_child(node, content, {"block"})) {
    std::string_view h = *head;
    while (!h.empty() && h.back() == ':') h.remove_suffix(1);
    header = std::string(text::trim(h));
  } else {
    header = util::first_line_trimmed(node, content);
  }
  std::string out;
  // Decorators come first, one per line, then the header.
  for (const std::string& decorator : extract_decorators(node, content)) {
    out += decorator;
    out += '\n';
  }
  return out + header;
}

Pairs extract_parameters(TSNode node, std::string_view content) {
  Pairs out;
  for (TSNode list : util::children(node)) {
    if (kind(list) != "parameters") continue;
    for (TSNode param : util::children(list)) {
      if (auto pair = read_parameter(param, content)) out.push_back(std::move(*pair));
    }
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  bool after_arrow = false;
  for (TSNode child : util::children(node)) {
    if (!after_arrow) {
      // Children up to and including "->" are passed over; the first "type" child after it is the
      // result.
      after_arrow = kind(child) == "->";
      continue;
    }
    if (kind(child) == "type") return util::trimmed_text(child, content);
  }
  return std::nullopt;
}

std::optional<std::string> extract_import_module(TSNode node, std::string_view content) {
  auto t = node_text(node, content);
  if (!t) return std::nullopt;
  std::string_view s = text::trim(*t);
  // "from a.b import c" gives "a.b", and "import os, sys" gives "os". "import numpy as np" gives
  // "numpy" because only the first word is kept.
  if (text::starts_with(s, "from ")) return first_word(s.substr(5));
  if (text::starts_with(s, "import ")) {
    std::string_view rest = s.substr(7);
    rest = rest.substr(0, rest.find(','));
    return first_word(text::trim(rest));
  }
  return std::nullopt;
}

Pairs extract_imported_names(TSNode node, std::string_view content) {
  Pairs out;
  auto t = node_text(node, content);
  if (!t) return out;
  // The names follow the "import" keyword up to the end. The keyword's token is found in the
  // tree, not by searching the text, where "import" also occurs inside names
  // (from importlib import reload, import a, importlib).
  std::string_view names;
  if (auto keyword = util::first_child_of_kind(node, {"import"})) {
    // The names start at the keyword token's end, taken as an offset from the node's start into
    // its text.
    names = t->substr(ts_node_end_byte(*keyword) - ts_node_start_byte(node));
  } else {
    // The fallback uses the first "import" in the text and cuts at any later one.
    const size_t at = t->find("import");
    if (at == std::string_view::npos) return out;
    names = t->substr(at + 6);
    names = names.substr(0, names.find("import"));
  }
  while (true) {
    const size_t comma = names.find(',');
    std::string_view piece = text::trim(names.substr(0, comma));
    // The wildcard "*" and empty pieces give no pair; "a as b" gives ("a", "b") and a plain name
    // gives (name, none).
    if (!piece.empty() && piece != "*") {
      const size_t as = piece.find(" as ");
      if (as == std::string_view::npos) {
        out.emplace_back(std::string(piece), std::nullopt);
      } else {
        out.emplace_back(std::string(text::trim(piece.substr(0, as))),
                         std::string(text::trim(piece.substr(as + 4))));
      }
    }
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace tw::languages::python
