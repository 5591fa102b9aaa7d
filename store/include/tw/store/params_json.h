// Reading a node's stored params_json text: a compact JSON array of {"name", "type_annotation",
// "default_value"} objects, as the store writes it.
#pragma once

#include "tw/core/types.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tw::store::nodes {

/// One parameter whose texts are views (into the JSON text, or into a list of owned parameters).
struct ParamView {
  std::string_view name;
  std::optional<std::string_view> type_annotation;
  std::optional<std::string_view> default_value;
};

/// The parameters of a params_json text; any text that is not such a list gives an empty list.
std::vector<Parameter> params_from_json(std::string_view json);

/// The same as views into `json` when it holds plain strings only (the usual text), else into
/// `owned`, which then holds the parameters `params_from_json` gives. Both lists are replaced.
void param_views_from_json(std::string_view json, std::vector<ParamView>& out,
                           std::vector<Parameter>& owned);

}  // namespace tw::store::nodes
