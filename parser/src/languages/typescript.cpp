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
  std::string_view s = *t;
  while (!s.empty() && s.front() == ':') s.remove_prefix(1);
  return std::string(text::trim(s));
}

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
      const bool is_pattern = field != nullptr && std::string_view(field) == "pattern";
      if (k == "type_annotation") {
        if (auto t = annotation_text(child, content)) type = std::move(t);
      } else if (is_pattern && (k == "identifier" || k == "rest_pattern")) {
        if (auto t = util::node_text(child, content)) name = std::string(*t);
      }
    } while (cursor.next_sibling());
  }
  if (!name || name->empty()) return std::nullopt;
  return std::make_pair(std::move(*name), std::move(type));
}

}  // namespace

std::optional<std::string> class_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"type_identifier", "identifier"});
}

std::optional<std::string> function_name(TSNode node, std::string_view content) {
  return util::first_child_text(node, content, {"identifier", "property_identifier"});
}

std::string extract_signature(TSNode node, std::string_view content) {
  if (auto header = util::header_before_child(node, content, {"statement_block", "class_body"})) {
    return std::move(*header);
  }
  return util::first_line_trimmed(node, content);
}

std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto list = util::first_child_of_kind(node, {"formal_parameters"});
  if (!list) return out;
  syntax::Cursor cursor(*list);
  if (!cursor.first_child()) return out;
  do {
    TSNode child = cursor.node();
    const std::string_view k = kind(child);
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
      after_parameters = k == "formal_parameters";
    } else if (k == "type_annotation") {
      return annotation_text(child, content);
    }
  } while (cursor.next_sibling());
  return std::nullopt;
}

}  // namespace tw::languages::typescript
