// Small readers of import texts shared by import collection and import edges.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::edge_extractor {

/// The short form of a TypeScript module: its last "/" piece (the whole module when that piece is
/// empty) without leading dots ("./services/api" gives "api", "../.." gives "").
std::string module_short_form(std::string_view module);

/// The (name, alias) pairs a Python import statement lists after its "import" keyword (matched
/// as a whole word, so "from importlib import reload" lists "reload"), up to a further keyword.
/// Pieces are split at "," and " as "; "*" and empty pieces are skipped; parentheses stay.
std::vector<std::pair<std::string, std::optional<std::string>>> python_imported_names(
    std::string_view statement);

}  // namespace tw::edge_extractor
