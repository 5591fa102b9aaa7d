/*
 * Picks the blanking pass by language: macros for C and C++, conditional branches after the first
 * for C#; every other language parses its content unchanged.
 */
#include "languages/readable_text.h"

#include "languages/c_macros.h"
#include "languages/csharp_conditionals.h"

namespace tw::languages {

std::optional<std::string> readable_text(Language language, std::string_view content) {
  switch (language) {
    case Language::C:
    case Language::Cpp:
      return c_macros::blank_macros(content);
    case Language::CSharp:
      return csharp_conditionals::first_branches(content);
    default:
      return std::nullopt;
  }
}

}  // namespace tw::languages
