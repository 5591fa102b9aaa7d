// The fields a symbol takes as they stand, from a stored node row or a parsed node alike: its
// span, its measures, whether it is exported and its docstring's words.
#pragma once

#include "tw/core/text.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>

namespace tw::graph_detail {

template <class Node>
void copy_plain_fields(const Node& node, Symbol& symbol) {
  symbol.span = node.span;
  symbol.line_count = node.line_count;
  symbol.complexity = node.complexity;
  symbol.is_exported = node.is_exported;
  symbol.has_docstring = node.docstring.has_value();
  symbol.docstring_words =
      node.docstring ? static_cast<uint32_t>(text::count_words(*node.docstring)) : 0;
}

}  // namespace tw::graph_detail
