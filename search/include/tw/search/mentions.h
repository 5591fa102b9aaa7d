// Names that the graph cannot see used: whether a symbol's name appears as a word in the text of
// another file of the repository (a value passed, a type in a declaration, a call through a name
// with several candidates). Reads the files through `RepoFiles`; results are owned by the caller.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/repo_files.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::search {

/// A file whose words count.
struct TextFile {
  /// Root-relative, as symbols name it.
  std::string path;
  /// Its path without links when the index's walk let it through: read with
  /// `RepoFiles::read_walked`. Empty: `path` is read behind the gate (`RepoFiles::read_text`).
  std::string walked;
};

/// For each of `symbols`, whether its name occurs as a whole word (letters, digits and "_") in one
/// of `texts` other than the symbol's own file, or in its own file outside the symbol's rows and
/// outside lines that open with a comment marker. Each file is read once; unreadable files count
/// as holding no word.
std::vector<bool> named_elsewhere(std::span<const tw::Symbol* const> symbols,
                                  std::span<const TextFile> texts, const RepoFiles& files);

}  // namespace tw::search
