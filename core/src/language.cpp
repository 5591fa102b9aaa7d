/*
 * Maps languages to their configuration names and maps file extensions to languages, using two
 * constant tables that are scanned in order. to_string and parse_language use the name table.
 * language_from_path uses the extension table and looks only at the last path component.
 */
#include "tw/core/language.h"

#include "tw/core/text.h"

namespace tw {

namespace {

struct LanguageRow {
  Language language;
  std::string_view text;
};

constexpr LanguageRow kLanguageRows[] = {
    {Language::TypeScript, "typescript"},
    {Language::JavaScript, "javascript"},
    {Language::Python, "python"},
    {Language::Rust, "rust"},
    {Language::Go, "go"},
    {Language::Java, "java"},
    {Language::C, "c"},
    {Language::Cpp, "cpp"},
    {Language::CSharp, "csharp"},
};

struct ExtensionRow {
  std::string_view extension;
  Language language;
};

constexpr ExtensionRow kExtensions[] = {
    {"ts", Language::TypeScript},
    {"tsx", Language::TypeScript},
    {"js", Language::JavaScript},
    {"jsx", Language::JavaScript},
    {"mjs", Language::JavaScript},
    {"cjs", Language::JavaScript},
    {"py", Language::Python},
    {"pyi", Language::Python},
    {"rs", Language::Rust},
    {"go", Language::Go},
    {"java", Language::Java},
    {"c", Language::C},
    {"h", Language::C},
    {"cc", Language::Cpp},
    {"cpp", Language::Cpp},
    {"cxx", Language::Cpp},
    {"hpp", Language::Cpp},
    {"hxx", Language::Cpp},
    {"cs", Language::CSharp},
};

}  // namespace

std::string_view to_string(Language language) {
  for (const auto& row : kLanguageRows) {
    if (row.language == language) return row.text;
  }
  // Fallback for a value outside the table, such as one cast from an integer.
  return "typescript";
}

std::optional<Language> parse_language(std::string_view text) {
  for (const auto& row : kLanguageRows) {
    if (row.text == text) return row.language;
  }
  // "c#" is accepted as an alias, but to_string gives "csharp", so it does not round-trip; all
  // matching is case-sensitive.
  if (text == "c#") return Language::CSharp;
  return std::nullopt;
}

std::optional<Language> language_from_path(std::string_view path) {
  std::string_view name = text::last_path_component(path);
  // ".." has no extension even though it contains dots.
  if (name.empty() || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden name with no extension, so ".ts" gets no language. Only the text
  // after the last dot counts: "a.d.ts" gives "ts", which is TypeScript, while "X.CPP" matches
  // nothing.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  for (const auto& row : kExtensions) {
    if (row.extension == extension) return row.language;
  }
  return std::nullopt;
}

std::optional<Language> language_from_path(const std::filesystem::path& path) {
  return language_from_path(std::string_view(path.native()));
}

}  // namespace tw
