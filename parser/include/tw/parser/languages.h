// The tree-sitter grammars of the supported languages. Grammars are static, immutable data: any
// thread may use them, each with its own TSParser.
#pragma once

#include "tw/core/language.h"
#include "tw/core/result.h"

#include <string_view>

struct TSLanguage;

namespace tw::languages {

/// The grammar of a language: TypeScript's (without JSX) for TypeScript and JavaScript, C#'s for
/// CSharp, and each other language's own. Never fails in practice; the Result keeps the door open.
Result<const TSLanguage*> get_language(Language language);

/// The grammar for a file: like `get_language`, except that .tsx, .jsx, .js, .mjs and .cjs files
/// take the TSX grammar (the same node kinds plus JSX), so JSX is not read as syntax errors.
Result<const TSLanguage*> get_language_for_path(Language language, std::string_view path);

/// TypeScript with JSX.
const TSLanguage* tsx_language();

}  // namespace tw::languages
