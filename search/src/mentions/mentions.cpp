#include "tw/search/mentions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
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

// Marks in `found` the symbols whose name the text of the file at `path` uses.
void scan_file(std::string_view path, std::string_view text,
               std::span<const tw::Symbol* const> symbols,
               const std::unordered_map<std::string_view, std::vector<size_t>>& by_name,
               std::vector<uint8_t>& found) {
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
    const auto hit = by_name.find(text.substr(start, at - start));
    if (hit == by_name.end()) continue;
    for (const size_t i : hit->second) {
      if (!found[i] && used_at(*symbols[i], path, row, comment)) found[i] = 1;
    }
  }
}

}  // namespace

std::vector<bool> named_elsewhere(std::span<const tw::Symbol* const> symbols,
                                  std::span<const std::string> paths, const RepoFiles& files) {
  // Each name with the symbols that carry it.
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < symbols.size(); ++i) by_name[symbols[i]->name].push_back(i);
  // Files are read and scanned on the pool, each thread marking what it found; a use is a use
  // whichever file shows it, so the union does not depend on the order.
  tbb::enumerable_thread_specific<std::vector<uint8_t>> marks(
      [&] { return std::vector<uint8_t>(symbols.size(), 0); });
  if (!symbols.empty()) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, paths.size(), 16),
                      [&](const tbb::blocked_range<size_t>& range) {
                        std::vector<uint8_t>& found = marks.local();
                        for (size_t p = range.begin(); p != range.end(); ++p) {
                          scan_file(paths[p], files.read_or_empty(paths[p]), symbols, by_name,
                                    found);
                        }
                      });
  }
  std::vector<bool> found(symbols.size(), false);
  for (const std::vector<uint8_t>& local : marks) {
    for (size_t i = 0; i < local.size(); ++i) {
      if (local[i]) found[i] = true;
    }
  }
  return found;
}

}  // namespace tw::search
