#include "skeleton/render.h"
#include "syntax/comment_kind.h"

#include <optional>
#include <vector>

namespace tw::skeleton {

namespace {

// A comment, whatever the grammar calls it: Rust and Java name theirs "line_comment" and
// "block_comment".
bool is_comment(TSNode node) {
  if (ts_node_is_null(node)) return false;
  return syntax::is_comment_kind(kind_of(node));
}

// The row a node's text ends on; a line break that ends the node (a preprocessor line, some
// grammars' line comments) does not move it to the next row.
uint32_t last_row(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return end.column == 0 && end.row > start.row ? end.row - 1 : end.row;
}

// Whether the comment stands at the end of a line that its previous sibling (a declaration, or the
// punctuation or closing brace after one) ends; a comment after an opening brace heads the body.
bool ends_a_line(const Item& comment) {
  const TSNode prev = comment.doc_prev;
  if (ts_node_is_null(prev) || is_comment(prev) || kind_of(prev) == "{") return false;
  return last_row(prev) == ts_node_start_point(comment.node).row;
}

// The item in `out` whose last line a line-ending comment ends: the nearest named item before it,
// when that item ends on the comment's row. None when the line belongs to something that is not
// an item of its own (the closing brace of a namespace).
std::optional<size_t> trailed_item(const Item& comment, const std::vector<Item>& out) {
  const uint32_t row = ts_node_start_point(comment.node).row;
  for (size_t i = out.size(); i-- > 0;) {
    const TSNode node = out[i].node;
    if (!ts_node_is_named(node)) continue;
    if (is_comment(node) || last_row(node) != row || !ts_node_is_null(out[i].trailing)) {
      return std::nullopt;
    }
    return i;
  }
  return std::nullopt;
}

// Whether the comment stands on the line right after the run, with nothing between them.
bool continues_run(const Item& run, const Item& comment) {
  if (!is_comment(run.node) || run.comments.empty()) return false;
  const TSNode last = run.comments.back();
  return ts_node_eq(comment.doc_prev, last) &&
         ts_node_start_point(comment.node).row == last_row(last) + 1;
}

}  // namespace

std::vector<Item> gather_comments(std::vector<Item> items) {
  std::vector<Item> out;
  out.reserve(items.size());
  for (Item& item : items) {
    if (!is_comment(item.node)) {
      // A Rust item's attributes stand between its doc and itself.
      size_t above = out.size();
      TSNode before = item.doc_prev;
      while (above > 0 && kind_of(out[above - 1].node) == "attribute_item" &&
             ts_node_eq(before, out[above - 1].node)) {
        before = out[--above].doc_prev;
      }
      if (above > 0 && is_comment(out[above - 1].node) && !out[above - 1].comments.empty() &&
          ts_node_eq(before, out[above - 1].comments.back())) {
        item.doc = out[above - 1].comments;
      }
      out.push_back(std::move(item));
      continue;
    }
    // A comment at the end of a line stays with that line: with the item that ends there, or out
    // of the skeleton with a line that is not shown, never the doc of what follows.
    if (ends_a_line(item)) {
      if (const auto target = trailed_item(item, out)) out[*target].trailing = item.node;
      continue;
    }
    if (!out.empty() && continues_run(out.back(), item)) {
      out.back().comments.push_back(item.node);
      continue;
    }
    item.comments = {item.node};
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tw::skeleton
