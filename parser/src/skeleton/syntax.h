// Syntax-tree helpers of the skeleton generator: owning handles for the parser and the tree,
// children with their preceding siblings (collected with a cursor, in linear time), and node
// texts that exist only where the source is valid UTF-8.
#pragma once

#include "syntax/handles.h"
#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::skeleton {

using syntax::ParserPtr;
using syntax::TreePtr;

/// One child of a node with the sibling right before it (a null node for the first child).
struct Child {
  TSNode node{};
  TSNode prev{};
};

/// All children of `node` (named and anonymous) in source order.
std::vector<Child> children(TSNode node);

inline std::string_view kind_of(TSNode node) { return ts_node_type(node); }

/// The child of `node` in the grammar's field `name`; a null node when there is none.
inline TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

/// The source of one parse with its UTF-8 check done once: a slice has text only when it is valid
/// UTF-8 (the empty optional otherwise).
class SourceText {
 public:
  explicit SourceText(std::string_view source);

  std::string_view whole() const { return source_; }
  std::optional<std::string_view> slice(uint32_t start, uint32_t end) const;
  std::optional<std::string_view> text(TSNode node) const {
    return slice(ts_node_start_byte(node), ts_node_end_byte(node));
  }

 private:
  std::string_view source_;
  bool all_valid_ = false;
};

}  // namespace tw::skeleton
