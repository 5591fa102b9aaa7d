#include "tw/search/mentions.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace tw::search {
namespace {

// Letters, digits, "_" and the bytes of other characters, but for the middle dot that parts a
// package from a name in Go's assembly ("runtime·nanotime").
bool is_word_byte(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xB7) {
    return false;
  }
  if (c == 0xB7 && at > 0 && static_cast<unsigned char>(text[at - 1]) == 0xC2) return false;
  return c == '_' || std::isalnum(c) != 0 || c >= 0x80;
}

// Whether the line starting at `at` opens with a comment marker ("//", "#", "*", "/*", "--") and
// is no compiler directive.
bool starts_comment(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::string_view rest = text.substr(std::min(at, text.size()));
  // Go's directives are code: "//go:linkname local remote" uses both names.
  if (rest.starts_with("//go:") || rest.starts_with("//export ")) return false;
  return rest.starts_with("//") || rest.starts_with("#") || rest.starts_with("*") ||
         rest.starts_with("/*") || rest.starts_with("--");
}

// Whether a word at `row` of the file at `path` uses the symbol: anywhere in another file; in its
// own file outside its own lines and outside comment lines (its doc comment names it).
bool used_at(const tw::Symbol& symbol, std::string_view path, uint32_t row, bool comment) {
  if (symbol.file_path != path) return true;
  return !comment && (row < symbol.start_row || row > symbol.end_row);
}

}  // namespace

std::vector<bool> named_elsewhere(std::span<const tw::Symbol* const> symbols,
                                  std::span<const std::string> paths, const RepoFiles& files) {
  std::vector<bool> found(symbols.size(), false);
  // Each name with the symbols that carry it.
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < symbols.size(); ++i) by_name[symbols[i]->name].push_back(i);
  size_t open = symbols.size();
  for (const std::string& path : paths) {
    if (open == 0) break;
    const std::string text = files.read_or_empty(path);
    uint32_t row = 0;
    bool comment = starts_comment(text, 0);
    size_t at = 0;
    while (at < text.size()) {
      if (text[at] == '\n') {
        ++row;
        comment = starts_comment(text, ++at);
        continue;
      }
      if (!is_word_byte(text, at)) {
        ++at;
        continue;
      }
      const size_t start = at;
      while (at < text.size() && is_word_byte(text, at)) ++at;
      const auto hit = by_name.find(std::string_view(text).substr(start, at - start));
      if (hit == by_name.end()) continue;
      for (const size_t i : hit->second) {
        if (!found[i] && used_at(*symbols[i], path, row, comment)) {
          found[i] = true;
          --open;
        }
      }
    }
  }
  return found;
}

}  // namespace tw::search
