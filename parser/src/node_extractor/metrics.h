// Measures of one symbol: complexity (control-flow count), the BLAKE3 hash of its body and the
// display name of an import. Pure functions; iterative, so any tree depth is safe.
#pragma once

#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::node_extractor {

/// Whether the node adds one to complexity: a control-flow kind, or a binary expression whose
/// operator is "&&" or "||".
bool counts_as_control_flow(TSNode node, std::string_view content, const syntax::KindTable& kinds);

/// Adds to `count` one per control-flow node and per "&&"/"||" binary expression in the subtree
/// of `node` (the node included; nested functions and classes count too).
void count_control_flow(TSNode node, std::string_view content, const syntax::KindTable& kinds,
                        uint32_t& count);

/// The hash of the node's first body-kind child (from a constructor's initialiser list before it,
/// if any), or of the whole node when it has none. For a function or method (`callable`) whose
/// body and initialisers hold at most one statement, the empty text: such bodies are alike
/// everywhere and are not compared.
std::string body_hash(TSNode node, std::string_view content, const syntax::KindTable& kinds,
                      bool callable);

/// The name of an import node: "import " and the first quoted text, else "import " and the first
/// identifier below it, else its first line trimmed, else "import".
std::string extract_import_display_name(TSNode node, std::string_view content);

/// The first "identifier", "type_identifier" or "import_specifier" below the node, depth first,
/// whose trimmed text is not empty, "import", "from" or "type".
std::optional<std::string> first_identifier(TSNode node, std::string_view content);

}  // namespace tw::node_extractor
