// Reading a node's stored params_json text, for readers outside the store that select the column
// themselves.
#pragma once

#include "tw/core/types.h"

#include <string_view>
#include <vector>

namespace tw::store::nodes {

/// The parameters of a params_json text; any text that is not such a list gives an empty list.
std::vector<Parameter> params_from_json(std::string_view json);

}  // namespace tw::store::nodes
