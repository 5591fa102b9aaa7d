// The language a file is read in by the reading tools, the context builders and the console: the
// language the index parses it in, so that a file is shown as it is indexed. Only a ".h" file can
// differ from its extension's language; for one, the language stored on its index row decides,
// and the files beside it (its folder listed) only when the index holds no row of it (a file
// added since the last run, or no index at all).
#pragma once

#include "tw/core/language.h"
#include "tw/core/safe_file.h"
#include "tw/search/repo_files.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw {
class Database;
}  // namespace tw

namespace tw::search {

/// `IndexedLanguage` from the file rows of repository `repo_id` in `db`: one row read per call, on
/// the caller's thread; a failed read counts as no row. `db` must outlive the result.
IndexedLanguage stored_languages(Database& db, int64_t repo_id);

/// The language of the file at the root-relative `rel` whose text is `text`: its extension's, with
/// a ".h" file taken as C++ when its text holds C++ or when `indexed` stored it as C++. A header
/// without a row (`indexed` gives none or is empty) is C++ by the files beside it: its folder is
/// listed, hidden names and those `gate` refuses left out. None for a path of no language.
std::optional<Language> read_language(const safe_file::Root& root, std::string_view rel,
                                      std::string_view text, const IndexedLanguage& indexed,
                                      const ReadGate& gate);

}  // namespace tw::search
