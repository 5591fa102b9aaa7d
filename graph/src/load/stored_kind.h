// The kind of a stored edge from its text: an unknown text (a newer or damaged index) is a call,
// with a warning.
#pragma once

#include "tw/core/log.h"
#include "tw/core/types.h"

#include <string>
#include <string_view>

namespace tw::graph_detail {

inline EdgeKind stored_edge_kind(std::string_view text) {
  if (auto kind = parse_edge_kind(text)) return *kind;
  log::emit(log::Level::Warn, "tarn_wick_graph::load",
            "Unknown edge kind in DB, defaulting to Calls", {{"kind", std::string(text)}});
  return EdgeKind::Calls;
}

}  // namespace tw::graph_detail
