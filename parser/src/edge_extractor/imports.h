// Small readers of import texts shared by import collection and import edges.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::edge_extractor {

/// The short form of a TypeScript module: its last "/" piece (the whole module when that piece is
/// empty) without leading dots and without a script file extension ("./services/api" and
/// "./services/api.js" give "api", "../.." gives "").
std::string module_short_form(std::string_view module);

}  // namespace tw::edge_extractor
