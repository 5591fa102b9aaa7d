#include "tw/search/mentions.h"

#include <cctype>
#include <unordered_map>

namespace tw::search {
namespace {

bool is_word_byte(char c) {
  return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::vector<bool> named_elsewhere(std::span<const CodeNode* const> symbols,
                                  std::span<const std::string> paths, const RepoFiles& files) {
  std::vector<bool> found(symbols.size(), false);
  // Each name with the symbols that carry it.
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < symbols.size(); ++i) by_name[symbols[i]->name].push_back(i);
  size_t open = symbols.size();
  for (const std::string& path : paths) {
    if (open == 0) break;
    const std::string text = files.read_or_empty(path);
    size_t at = 0;
    while (at < text.size()) {
      if (!is_word_byte(text[at])) {
        ++at;
        continue;
      }
      const size_t start = at;
      while (at < text.size() && is_word_byte(text[at])) ++at;
      const auto hit = by_name.find(std::string_view(text).substr(start, at - start));
      if (hit == by_name.end()) continue;
      for (const size_t i : hit->second) {
        if (!found[i] && symbols[i]->file_path != path) {
          found[i] = true;
          --open;
        }
      }
    }
  }
  return found;
}

}  // namespace tw::search
