// The scope a syntax node opens for the nodes below it: the qualified name that calls, imports
// and heritage clauses inside it start from. Per-kind rules live in the kind tables; the names come
// from the language adapters.
#pragma once

#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::edge_extractor {

/// The text of the node's first direct child of kind "identifier" or "type_identifier".
std::optional<std::string> find_type_name(TSNode node, std::string_view content);
/// The text of the node's first direct child of kind "identifier" or "property_identifier".
std::optional<std::string> find_identifier(TSNode node, std::string_view content);

struct ScopeContext {
  std::string_view content;
  std::string_view stem;
  Language language;
  /// The scope the node received (none at file level).
  const std::optional<std::string>* scope;
  /// Whether that scope was opened by a Rust impl block.
  bool scope_is_impl;
  /// The node's parent (null at the root).
  TSNode parent;
};

/// The scope the node opens, or none.
std::optional<std::string> determine_scope(syntax::ScopeRule rule, TSNode node,
                                           const ScopeContext& context);

}  // namespace tw::edge_extractor
