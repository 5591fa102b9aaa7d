// The language a source file is parsed in: its extension's, except that a ".h" file whose text
// holds C++ (a class, namespace or template declaration, a "::" qualifier, an access specifier)
// is parsed as C++. Reads only the file's own text, so a file's language changes only with it.
// The index, the skeletons and the reading tools all take a file's language from here, so a
// header is shown in the language it is indexed in.
#pragma once

#include "tw/core/language.h"

#include <optional>
#include <string_view>

namespace tw::languages {

/// Whether the text, its comments and literals left out, holds a construct only C++ has.
bool holds_cpp(std::string_view content);

/// The extension's language, with a ".h" file holding C++ taken as C++; none for a path of no
/// language.
std::optional<Language> source_language(std::string_view path, std::string_view content);

}  // namespace tw::languages
