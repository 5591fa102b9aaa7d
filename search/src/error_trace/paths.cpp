// Paths and query text taken from a pasted trace.
#include "tw/core/repo_path.h"
#include "tw/core/text.h"
#include "tw/search/error_trace.h"
#include "tw/store/search.h"

#include <unordered_set>

namespace tw::error_trace {

std::string normalize_path_str(std::string_view path) { return repo_path::fold(path); }

std::string_view trace_file_path(std::string_view file) {
  if (const size_t paren = file.rfind('('); paren != std::string_view::npos) {
    file.remove_prefix(paren + 1);
  }
  constexpr std::string_view kOpening = "([{<\"'`";
  constexpr std::string_view kClosing = ")]}>\"'`,;";
  while (!file.empty() && kOpening.find(file.front()) != std::string_view::npos) {
    file.remove_prefix(1);
  }
  while (!file.empty() && kClosing.find(file.back()) != std::string_view::npos) {
    file.remove_suffix(1);
  }
  return file;
}

namespace {

// Whether `longer` ends with "/" followed by `shorter`.
bool ends_with_component(std::string_view longer, std::string_view shorter) {
  return longer.size() > shorter.size() && longer.ends_with(shorter) &&
         longer[longer.size() - shorter.size() - 1] == '/';
}

}  // namespace

bool paths_match(std::string_view a, std::string_view b) {
  return a == b || ends_with_component(a, b) || ends_with_component(b, a);
}

std::string full_text_query(std::string_view text, size_t max_terms) {
  std::unordered_set<std::string> seen;
  bool over = false;
  std::string out;
  std::string piece;
  const auto finish = [&] {
    if (!piece.empty() && !store::search::is_fts_stop_word(text::to_ascii_lower(piece)) &&
        !seen.contains(piece)) {
      if (seen.size() == max_terms) {
        over = true;
      } else {
        seen.insert(piece);
        if (!out.empty()) out += ' ';
        out += piece;
      }
    }
    piece.clear();
  };
  size_t pos = 0;
  while (pos < text.size() && !over) {
    const size_t start = pos;
    const char32_t c = text::next_scalar(text, pos);
    if (text::is_white_space(c)) {
      finish();
    } else if (c == U'_' || text::is_alphanumeric(c)) {
      piece.append(text.substr(start, pos - start));
    }
  }
  finish();
  return over ? out : std::string(text);
}

}  // namespace tw::error_trace
