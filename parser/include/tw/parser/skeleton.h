// File skeletons: a compact outline of one source text that an agent reads instead of the file.
// Imports and declarations stay, function bodies become "{ ... (n lines) }" markers, class members
// are indented one level, long import runs fold into one line; the semantic level gives one
// summary line per top-level declaration instead. Every call parses with its own tree-sitter
// parser and keeps no state: safe on any number of threads at once. Never fails.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"

#include <string>
#include <string_view>

namespace tw::skeleton {

/// The skeleton of `source` (UTF-8) at `detail`; entries are separated by a blank line at the
/// minimal, standard and detailed levels and by a line feed at the semantic level. Empty source
/// gives the empty text; a source the grammar cannot parse at all (within `kParseBudget`) comes
/// back unchanged. A member's own span (a TypeScript, JavaScript, Java or C# method), which is no
/// program on its own, renders as that member at depth 0, except at the semantic level.
std::string generate_skeleton(std::string_view source, Language language, SkeletonDetail detail);

/// The skeleton of one symbol's own span (`generate_skeleton`, where a member's span renders as
/// the member it is); when that is empty, the first line of `signature`, trimmed.
std::string symbol_skeleton(std::string_view span, Language language, SkeletonDetail detail,
                            std::string_view signature);

/// The standard level's short form of a doc comment: up to and including the first full stop that
/// is followed by a blank, else the text before the first blank line, else the whole doc.
std::string truncate_docstring(std::string_view doc);

}  // namespace tw::skeleton
