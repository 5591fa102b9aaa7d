// The text the grammar of a language is given in place of a file's own: what the grammar could
// not read on its own is blanked (C and C++ macros it takes for names, C# conditional branches
// after the first). The text keeps its length and line breaks, so every offset and position read
// from the tree holds for the file's own text. No state; any thread may call it.
#pragma once

#include "tw/core/language.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw::languages {

/// The text to parse in place of `content`; none when the content itself is to be parsed.
std::optional<std::string> readable_text(Language language, std::string_view content);

}  // namespace tw::languages
