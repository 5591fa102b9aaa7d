// Small readers shared by the language adapters: node texts that are valid UTF-8, children
// gathered with a tree cursor (ts_node_child(i) walks from the first child on every call), earlier
// siblings, and the header-before-body rule of the signature readers.
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::languages::util {

/// The node's grammar kind.
inline std::string_view kind(TSNode node) { return ts_node_type(node); }

/// Whether the node's kind is one of `kinds`.
bool kind_is(TSNode node, std::initializer_list<std::string_view> kinds);

/// The content between two byte offsets; none when out of range or not valid UTF-8.
std::optional<std::string_view> range_text(std::string_view content, uint32_t start, uint32_t end);
/// The node's text; none when not valid UTF-8.
std::optional<std::string_view> node_text(TSNode node, std::string_view content);
/// The node's text trimmed, as an owned string; none when not valid UTF-8.
std::optional<std::string> trimmed_text(TSNode node, std::string_view content);
/// The text as an owned string.
std::optional<std::string> owned(std::optional<std::string_view> text);
/// Appends the node's trimmed text to `parts`, unless it is not valid UTF-8.
void append_trimmed(std::vector<std::string>& parts, TSNode node, std::string_view content);

/// All children (named and anonymous), in source order.
std::vector<TSNode> children(TSNode node);
/// The first child whose kind is one of `kinds`.
std::optional<TSNode> first_child_of_kind(TSNode node,
                                          std::initializer_list<std::string_view> kinds);
/// The text of the first child whose kind is one of `kinds`; none when that child's text is not
/// valid UTF-8 (later children are not tried) or when there is no such child.
std::optional<std::string> first_child_text(TSNode node, std::string_view content,
                                            std::initializer_list<std::string_view> kinds);

/// The first descendant of kind `target`, depth-first in child order, descending only into
/// children whose kind is one of `through`; iterative, so any nesting depth is safe.
std::optional<TSNode> find_through(TSNode node, std::string_view target,
                                   std::initializer_list<std::string_view> through);

/// The sibling directly before the node (named or anonymous). Each call descends from the root,
/// but through the balanced trees that hold long repetitions, so a walk back over a few siblings
/// stays cheap however long the sibling list is.
std::optional<TSNode> previous_sibling(TSNode node);
/// The node's parent.
std::optional<TSNode> parent(TSNode node);

/// Walks the run of comments of kind `comment_kind` that ends at `nearest`, nearest first,
/// calling `visit(comment, below)` with the sibling right after each comment (`below` for the
/// first). Stops at a sibling of another kind or when `visit` returns false.
template <class Visit>
void for_each_comment_above(std::optional<TSNode> nearest, TSNode below,
                            std::string_view comment_kind, Visit&& visit) {
  for (auto comment = nearest; comment && kind(*comment) == comment_kind;
       below = *comment, comment = previous_sibling(*comment)) {
    if (!visit(*comment, below)) break;
  }
}
/// Comment lines gathered nearest first, in source order joined with line feeds; none when
/// there are none.
std::optional<std::string> join_upward(std::vector<std::string> lines);

/// The content from the node's start up to the first child of one of `body_kinds` for which that
/// range is valid UTF-8, trimmed; none without such a child.
std::optional<std::string> header_before_child(TSNode node, std::string_view content,
                                               std::initializer_list<std::string_view> body_kinds);
/// The first line of the node's text, trimmed (empty when the text is not valid UTF-8).
std::string first_line_trimmed(TSNode node, std::string_view content);

/// The texts joined with `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace tw::languages::util
