// The language a source file is parsed in: its extension's, except that a ".h" file is parsed as
// C++ when its code needs C++ (a class definition, a namespace or template declaration, a "::"
// qualifier, an access specifier) or when the files beside it, by their names alone, are C++
// sources and no C source; a header whose code uses a C++ keyword as a name (`struct class *cls;`)
// is C whatever stands beside it. The index, the skeletons and the reading tools all take a file's
// language from here, so a header is shown in the language it is indexed in.
#pragma once

#include "tw/core/language.h"

#include <optional>
#include <string_view>

namespace tw::languages {

/// What the names of a folder's files say of the ".h" files among them.
struct Neighbours {
  /// A C++ source (".cpp", ".cc", ".hpp" ...) is there.
  bool cpp = false;
  /// A C source (".c") is there.
  bool c = false;
};

/// Takes note of one file of the folder, by its name or path.
void note_neighbour(std::string_view path, Neighbours& seen);

/// Whether the ".h" files beside these are C++ by their neighbours: some C++ source, no C source.
bool headers_cpp(const Neighbours& seen);

/// Whether the path names a ".h" file, whose language its text and neighbours may change.
bool is_c_header(std::string_view path);

/// The folder part of a "/"-separated path, without the last "/" ("" for a file at the top).
std::string_view folder_of(std::string_view path);

/// What a header's code, its comments, literals and directives left out, says of its language: C
/// when it uses a C++ keyword as a name (`struct class`, `dev->class`, `int new;`), else C++ when
/// it holds a construct only C++ has, else none.
std::optional<Language> language_of_code(std::string_view content);

/// The extension's language, with a ".h" file taken as its code's language, else as C++ when
/// `cpp_beside` (`headers_cpp` of its folder); none for a path of no language.
std::optional<Language> source_language(std::string_view path, std::string_view content,
                                        bool cpp_beside);

}  // namespace tw::languages
