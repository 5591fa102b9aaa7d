/*
 * Reads Java declarations from a tree-sitter tree and the file's text: names, access level,
 * Javadoc or line-comment docs, annotations, signature, parameters, return type and import path.
 * The helpers in the anonymous namespace serve extract_signature. annotation_nodes lists the
 * annotations of the "modifiers" child, and body_child finds where the body starts.
 * declaration_start skips the leading lines that hold only annotations, so those lines are printed
 * apart and the header runs from the declaration proper to its body. Nothing is kept between
 * calls.
 */
#include "languages/java.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

#include <algorithm>

namespace tw::languages::java {

namespace {

using util::kind;
using util::kind_is;
using util::node_text;

// extract_parameters and extract_return_type use this set to tell type children from names and
// punctuation.
bool is_type_kind(TSNode node) {
  return kind_is(node, {"void_type", "array_type", "boolean_type", "generic_type", "integral_type",
                        "type_identifier", "floating_point_type", "scoped_type_identifier"});
}

std::vector<TSNode> annotation_nodes(TSNode node) {
  std::vector<TSNode> out;
  auto modifiers = util::first_child_of_kind(node, {"modifiers"});
  if (!modifiers) return out;
  for (TSNode child : util::children(*modifiers)) {
    if (kind_is(child, {"marker_annotation", "annotation"})) out.push_back(child);
  }
  return out;
}

// Returns the first body-like child for which util::range_text yields a text from the
// declaration's start; that child's start byte ends the signature.
std::optional<TSNode> body_child(TSNode node, std::string_view content) {
  const uint32_t start = ts_node_start_byte(node);
  for (TSNode child : util::children(node)) {
    if (!kind_is(child,
                 {"block", "enum_body", "class_body", "interface_body", "constructor_body"})) {
      continue;
    }
    if (util::range_text(content, start, ts_node_start_byte(child))) return child;
  }
  return std::nullopt;
}

// Where the declaration proper begins: after the leading lines that hold nothing but
// annotations. Annotations that share a line with the declaration stay in it.
uint32_t declaration_start(TSNode node, std::string_view content,
                           const std::vector<TSNode>& annotations, uint32_t end) {
  // The end is clamped to the content so the loop never reads past the text.
  end = std::min<uint32_t>(end, static_cast<uint32_t>(content.size()));
  uint32_t pos = ts_node_start_byte(node);
  uint32_t line_start = pos;
  size_t next = 0;
  // Trace for "@Override\npublic void f() {": the annotation starts at pos, so pos jumps past it.
  // The '\n' moves line_start to "public", and 'p' is no annotation, so the loop stops. For
  // "@Deprecated public void f()", no newline is seen, line_start stays at the node start, and the
  // annotation remains in the header.
  while (pos < end) {
    const char c = content[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      ++pos;
      if (c == '\n') line_start = pos;
      continue;
    }
    while (next < annotations.size() && ts_node_start_byte(annotations[next]) < pos) ++next;
    if (next == annotations.size() || ts_node_start_byte(annotations[next]) != pos) break;
    pos = ts_node_end_byte(annotations[next]);
  }
  return std::min(line_start, end);
}

}  // namespace

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier"});
}

std::optional<std::string> method_name(TSNode node, std::string_view content) {
  return class_name(node, content);
}

AccessModifier extract_access_modifier(TSNode node, std::string_view content) {
  auto modifiers = util::first_child_of_kind(node, {"modifiers"});
  if (!modifiers) return AccessModifier::Default;
  std::string_view t = node_text(*modifiers, content).value_or("");
  // The text is searched in this order, so the first keyword found decides the level; with no
  // "modifiers" child the level is Default.
  if (t.find("public") != std::string_view::npos) return AccessModifier::Public;
  if (t.find("protected") != std::string_view::npos) return AccessModifier::Protected;
  if (t.find("private") != std::string_view::npos) return AccessModifier::Private;
  return AccessModifier::Default;
}

std::string clean_javadoc(std::string_view raw) {
  std::string_view s = text::trim(raw);
  if (text::starts_with(s, "/**")) {
    s.remove_prefix(3);
  } else if (text::starts_with(s, "/*")) {
    s.remove_prefix(2);
  }
  if (text::ends_with(s, "*/")) s.remove_suffix(2);
  if (s.find('\n') == std::string_view::npos) {
    s = text::trim(s);
    while (!s.empty() && s.front() == '*') s.remove_prefix(1);
    return std::string(text::trim(s));
  }
  std::vector<std::string> lines;
  while (true) {
    const size_t lf = s.find('\n');
    std::string_view line = text::trim(s.substr(0, lf));
    // Multi-line case: each line loses one leading "* " or a bare "*" followed by spaces, so
    // indentation after "* " is kept.
    if (text::starts_with(line, "* ")) {
      line.remove_prefix(2);
    } else if (text::starts_with(line, "*")) {
      line = text::trim_start(line.substr(1));
    }
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
  return std::string(text::trim(util::join(lines, "\n")));
}

std::optional<std::string> extract_docstring(TSNode node, std::string_view content) {
  auto prev = util::previous_sibling(node);
  if (!prev) return std::nullopt;
  if (kind(*prev) == "block_comment") {
    auto t = node_text(*prev, content);
    if (!t || !text::starts_with(*t, "/**")) return std::nullopt;
    return clean_javadoc(*t);
  }
  std::vector<std::string> lines;
  util::for_each_comment_above(prev, node, "line_comment", [&](TSNode comment, TSNode) {
    if (auto t = util::trimmed_text(comment, content)) lines.push_back(std::move(*t));
    return true;
  });
  return util::join_upward(std::move(lines));
}

std::vector<std::string> extract_annotations(TSNode node, std::string_view content) {
  std::vector<std::string> out;
  for (TSNode annotation : annotation_nodes(node)) {
    if (auto t = util::trimmed_text(annotation, content)) out.push_back(std::move(*t));
  }
  return out;
}

std::string extract_signature(TSNode node, std::string_view content) {
  const std::vector<TSNode> annotations = annotation_nodes(node);
  const auto body = body_child(node, content);
  // Without a body, as in an abstract or interface method, the whole node is the range, and only
  // its first line is kept.
  const uint32_t end = body ? ts_node_start_byte(*body) : ts_node_end_byte(node);
  const uint32_t start = annotations.empty() ? ts_node_start_byte(node)
                                             : declaration_start(node, content, annotations, end);
  std::string header;
  if (auto rest = util::range_text(content, start, end)) {
    header = std::string(text::trim(body ? *rest : text::first_line(*rest)));
  } else if (!body) {
    header = util::first_line_trimmed(node, content);
  }
  // Only the annotations on the dropped lines are listed on lines of their own; those that share
  // the declaration's line are already part of the header.
  std::string out;
  for (TSNode annotation : annotations) {
    // Annotations that end after start are already inside the header. Since they come in order,
    // the first such one ends the list.
    if (ts_node_end_byte(annotation) > start) break;
    if (auto t = util::trimmed_text(annotation, content)) {
      out += *t;
      out += '\n';
    }
  }
  return out + header;
}

std::vector<std::pair<std::string, std::string>> extract_parameters(TSNode node,
                                                                    std::string_view content) {
  std::vector<std::pair<std::string, std::string>> out;
  for (TSNode list : util::children(node)) {
    if (kind(list) != "formal_parameters") continue;
    for (TSNode param : util::children(list)) {
      if (!kind_is(param, {"formal_parameter", "spread_parameter"})) continue;
      std::string type;
      std::string name;
      for (TSNode child : util::children(param)) {
        // For a spread parameter the "..." token follows the type child, so appending it gives
        // "String...".
        if (is_type_kind(child)) {
          type = util::trimmed_text(child, content).value_or("");
        } else if (kind(child) == "...") {
          type += "...";
        } else if (kind(child) == "identifier") {
          name = util::trimmed_text(child, content).value_or("");
        } else if (kind(child) == "variable_declarator" && kind(param) == "spread_parameter") {
          auto id = util::first_child_of_kind(child, {"identifier"});
          if (id) name = util::trimmed_text(*id, content).value_or("");
        }
      }
      // A parameter with no readable name is left out.
      if (!name.empty()) out.emplace_back(std::move(type), std::move(name));
    }
  }
  return out;
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content) {
  if (kind(node) == "constructor_declaration") return std::nullopt;
  std::optional<std::string> candidate;
  for (TSNode child : util::children(node)) {
    // The return type is the last type child before the name identifier. In "public List<String>
    // get()", the generic_type "List<String>" is kept. If no identifier is seen, the result is
    // none.
    if (kind(child) == "identifier") return candidate;
    if (is_type_kind(child)) candidate = util::trimmed_text(child, content);
  }
  return std::nullopt;
}

std::optional<std::string> extract_import_path(TSNode node, std::string_view content) {
  auto t = node_text(node, content);
  if (!t) return std::nullopt;
  std::string_view s = text::trim(*t);
  // "import static java.lang.Math.max;" loses "import ", then "static ", then the semicolon, which
  // gives "java.lang.Math.max".
  if (text::starts_with(s, "import ")) s = text::trim(s.substr(7));
  if (text::starts_with(s, "static ")) s = text::trim(s.substr(7));
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace tw::languages::java
