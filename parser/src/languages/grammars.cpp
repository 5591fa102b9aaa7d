#include "tw/core/text.h"
#include "tw/parser/languages.h"

#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
}

namespace tw::languages {

Result<const TSLanguage*> get_language(Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return tree_sitter_typescript();
    case Language::Python:
      return tree_sitter_python();
    case Language::Rust:
      return tree_sitter_rust();
    case Language::Go:
      return tree_sitter_go();
    case Language::Java:
      return tree_sitter_java();
    case Language::C:
      return tree_sitter_c();
    case Language::Cpp:
      return tree_sitter_cpp();
    case Language::CSharp:
      return tree_sitter_c_sharp();
  }
  return fail(Error::unsupported_language(std::string(to_string(language))));
}

const TSLanguage* tsx_language() { return tree_sitter_tsx(); }

Result<const TSLanguage*> get_language_for_path(Language language, std::string_view path) {
  if (language == Language::JavaScript || text::ends_with(path, ".tsx")) return tsx_language();
  return get_language(language);
}

}  // namespace tw::languages
