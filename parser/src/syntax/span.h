// The span of a syntax node, as symbols and relations keep it.
#pragma once

#include "tw/core/types.h"

#include <tree_sitter/api.h>

namespace tw::syntax {

/// The span of a node: its bytes, and its first and last rows and columns.
inline Span span_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return {ts_node_start_byte(node),
          ts_node_end_byte(node),
          start.row,
          start.column,
          end.row,
          end.column};
}

}  // namespace tw::syntax
