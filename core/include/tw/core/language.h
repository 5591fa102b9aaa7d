// The nine source languages, their stored texts and the extension table that decides whether a
// file belongs to the index at all. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tw {

enum class Language { TypeScript, JavaScript, Python, Rust, Go, Java, C, Cpp, CSharp };

inline constexpr std::array<Language, 9> kAllLanguages = {
    Language::TypeScript, Language::JavaScript, Language::Python, Language::Rust,  Language::Go,
    Language::Java,       Language::C,          Language::Cpp,    Language::CSharp};

/// The stored text: "typescript", "javascript", "python", "rust", "go", "java", "c", "cpp",
/// "csharp".
std::string_view to_string(Language language);
/// The language whose stored text equals `text` exactly; "c#" also gives CSharp.
std::optional<Language> parse_language(std::string_view text);
/// The language of a file from the exact, case-sensitive extension of its last path component.
/// Only the text counts: the file need not exist. None for any file outside the table.
std::optional<Language> language_from_path(std::string_view path);
std::optional<Language> language_from_path(const std::filesystem::path& path);

}  // namespace tw
