/*
 * Collects a node's children paired with their preceding siblings in one cursor walk, and cuts
 * node texts out of the source only where they are valid UTF-8. SourceText checks the whole source
 * once: when it passes, a slice only needs both ends on character boundaries; otherwise each slice
 * is checked on its own.
 */
#include "skeleton/syntax.h"

#include "tw/core/text.h"

namespace tw::skeleton {

std::vector<Child> children(TSNode node) {
  std::vector<Child> out;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    TSNode prev{};
    do {
      const TSNode current = ts_tree_cursor_current_node(&cursor);
      out.push_back({current, prev});
      prev = current;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so a slice may not start or end on one.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

SourceText::SourceText(std::string_view source)
    : source_(source), all_valid_(text::is_valid_utf8(source)) {}

std::optional<std::string_view> SourceText::slice(uint32_t start, uint32_t end) const {
  if (start > end || end > source_.size()) return std::nullopt;
  const std::string_view part = source_.substr(start, end - start);
  if (!all_valid_) {
    if (!text::is_valid_utf8(part)) return std::nullopt;
    return part;
  }
  // In valid text a slice is valid exactly when both of its ends fall on character boundaries.
  if (start < source_.size() && is_continuation_byte(source_[start])) return std::nullopt;
  if (end < source_.size() && is_continuation_byte(source_[end])) return std::nullopt;
  return part;
}

}  // namespace tw::skeleton
