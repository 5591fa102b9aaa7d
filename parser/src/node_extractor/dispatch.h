// The facts of a node read by its language's adapter (its row of the language table): names,
// export tests, doc comments, signatures, parameters and return types. TypeScript and JavaScript
// export tests and doc comments are node extraction's own rules: their rows give none.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::node_extractor {

/// The name of a function, method or other named declaration (`extract_name`).
std::optional<std::string> extract_name(TSNode node, std::string_view content, Language language);
/// The name of a class kind.
std::optional<std::string> extract_class_name(TSNode node, std::string_view content,
                                              Language language);
/// The export test of every language but TypeScript and JavaScript.
bool adapter_is_exported(TSNode node, std::string_view content, Language language);
/// The doc comment of every language but TypeScript and JavaScript.
std::optional<std::string> adapter_docstring(TSNode node, std::string_view content,
                                             Language language);
std::string extract_signature(TSNode node, std::string_view content, Language language);
/// The parameters as records: (type, name) pairs of Java and C# take the type as annotation.
std::vector<Parameter> extract_parameters(TSNode node, std::string_view content, Language language);
std::optional<std::string> extract_return_type(TSNode node, std::string_view content,
                                               Language language);

}  // namespace tw::node_extractor
