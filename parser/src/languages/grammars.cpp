/*
 * Looks up a language's tree-sitter grammar in the language table and rejects enum values past the
 * table's end. It routes JavaScript, and any path ending in ".tsx", to the TSX grammar.
 */
#include "tw/core/text.h"
#include "tw/parser/languages.h"

#include "languages/table.h"
#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_tsx();
}

namespace tw::languages {

Result<const TSLanguage*> get_language(Language language) {
  // An enum value cast from outside the table's range fails with unsupported_language before the
  // table is indexed.
  if (static_cast<size_t>(language) >= kAllLanguages.size()) {
    return fail(Error::unsupported_language(std::string(to_string(language))));
  }
  return row_of(language).grammar();
}

const TSLanguage* tsx_language() { return tree_sitter_tsx(); }

Result<const TSLanguage*> get_language_for_path(Language language, std::string_view path) {
  // The TSX check comes first, so a ".tsx" path gets the TSX grammar whatever language it is
  // tagged with.
  if (language == Language::JavaScript || text::ends_with(path, ".tsx")) return tsx_language();
  return get_language(language);
}

}  // namespace tw::languages
