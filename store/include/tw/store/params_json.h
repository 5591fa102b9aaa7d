// Reading a node's stored kind and params_json texts, for readers outside the store that select
// the columns themselves.
#pragma once

#include "tw/core/types.h"

#include <string_view>
#include <vector>

namespace tw::store::nodes {

/// The kind of a stored kind text; an unknown text (a newer or damaged index) is a function, with
/// a warning.
NodeKind stored_node_kind(std::string_view text);

/// The parameters of a params_json text; any text that is not such a list gives an empty list.
std::vector<Parameter> params_from_json(std::string_view json);

}  // namespace tw::store::nodes
