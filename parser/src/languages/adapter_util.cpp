/*
 * Implements the shared readers: text slices are checked for range and UTF-8 before use, children
 * are gathered with one tree cursor per call, and the descendant search keeps an explicit stack
 * instead of recursing. Failures of range or encoding come back as none rather than as partial
 * text. Each function that opens a cursor deletes it before returning.
 */
#include "languages/adapter_util.h"

#include "tw/core/text.h"

#include <algorithm>

namespace tw::languages::util {

bool kind_is(TSNode node, std::initializer_list<std::string_view> kinds) {
  const std::string_view k = kind(node);
  for (std::string_view candidate : kinds) {
    if (k == candidate) return true;
  }
  return false;
}

std::optional<std::string_view> range_text(std::string_view content, uint32_t start, uint32_t end) {
  // Checking start > end first keeps end - start from wrapping; with a 10-byte content, end 12
  // gives none rather than a shorter slice.
  if (start > end || end > content.size()) return std::nullopt;
  std::string_view slice = content.substr(start, end - start);
  if (!text::is_valid_utf8(slice)) return std::nullopt;
  return slice;
}

std::optional<std::string_view> node_text(TSNode node, std::string_view content) {
  return range_text(content, ts_node_start_byte(node), ts_node_end_byte(node));
}

std::optional<std::string> trimmed_text(TSNode node, std::string_view content) {
  auto t = node_text(node, content);
  if (!t) return std::nullopt;
  // Trimming comes after the UTF-8 check, so a node of only whitespace gives an empty string, not
  // none.
  return std::string(text::trim(*t));
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

void append_trimmed(std::vector<std::string>& parts, TSNode node, std::string_view content) {
  if (auto t = trimmed_text(node, content)) parts.push_back(std::move(*t));
}

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  // A null node gives an empty list, and no cursor is opened on it.
  if (ts_node_is_null(node)) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::optional<TSNode> first_child_of_kind(TSNode node,
                                          std::initializer_list<std::string_view> kinds) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::optional<TSNode> found;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (kind_is(child, kinds)) {
        found = child;
        // Leaving the loop early still reaches the cursor deletion below.
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

std::optional<std::string> first_child_text(TSNode node, std::string_view content,
                                            std::initializer_list<std::string_view> kinds) {
  auto child = first_child_of_kind(node, kinds);
  if (!child) return std::nullopt;
  auto t = node_text(*child, content);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<TSNode> find_through(TSNode node, std::string_view target,
                                   std::initializer_list<std::string_view> through) {
  std::vector<TSNode> stack;
  auto push_children = [&](TSNode parent) {
    auto kids = children(parent);
    // Children are pushed last to first so the first child is popped first: for A, B, C, A comes
    // off first, and A's own children go on top of B, which makes the search depth-first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  };
  push_children(node);
  while (!stack.empty()) {
    TSNode at = stack.back();
    stack.pop_back();
    // Kind is checked against target before through, and the start node itself is never tested.
    if (kind(at) == target) return at;
    if (kind_is(at, through)) push_children(at);
  }
  return std::nullopt;
}

std::optional<TSNode> parent(TSNode node) {
  TSNode p = ts_node_parent(node);
  if (ts_node_is_null(p)) return std::nullopt;
  return p;
}

std::optional<TSNode> previous_sibling(TSNode node) {
  TSNode prev = ts_node_prev_sibling(node);
  if (ts_node_is_null(prev)) return std::nullopt;
  return prev;
}

std::optional<std::string> header_before_child(TSNode node, std::string_view content,
                                               std::initializer_list<std::string_view> body_kinds) {
  const uint32_t start = ts_node_start_byte(node);
  for (TSNode child : children(node)) {
    if (!kind_is(child, body_kinds)) continue;
    // When this range is not valid UTF-8, the next body child is tried, which gives a longer
    // header.
    auto head = range_text(content, start, ts_node_start_byte(child));
    if (head) return std::string(text::trim(*head));
  }
  return std::nullopt;
}

std::string first_line_trimmed(TSNode node, std::string_view content) {
  auto t = node_text(node, content);
  // Invalid text and an empty first line both give an empty string.
  if (!t) return {};
  return std::string(text::trim(text::first_line(*t)));
}

std::optional<std::string> join_upward(std::vector<std::string> lines) {
  if (lines.empty()) return std::nullopt;
  // The lines arrive nearest first, and reversing them restores source order; the vector is a
  // copy, so the caller's order is untouched.
  std::reverse(lines.begin(), lines.end());
  return join(lines, "\n");
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts: no parts give an empty string, and one part gives no
    // separator.
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace tw::languages::util
