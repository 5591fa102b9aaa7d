// A traced line shown from its file: where no stored symbol holds the line a frame names, the
// code around it is what the reader gets.
#include "tw/core/text.h"
#include "tw/search/error_trace.h"

#include <fmt/format.h>

namespace tw::error_trace {

bool holds_line(const ResolvedLocation& location) {
  if (!location.node) return false;
  return location.node->start_line <= location.line && location.line <= location.node->end_line;
}

std::string span_elsewhere_note(const ResolvedLocation& location) {
  return fmt::format("; the symbol's stored span does not hold line {}", location.line);
}

std::string lines_around(const search::RepoFiles& files, const std::string& path, uint32_t line) {
  constexpr uint32_t kAround = 2;
  constexpr size_t kLineBytes = 240;
  if (line == 0) return {};
  const Result<std::string> text = files.read_text(path);
  if (!text) return {};
  const uint32_t first = line > kAround ? line - kAround : 1;
  const size_t width = std::to_string(line + kAround).size();
  std::string out;
  bool reached = false;
  uint32_t number = 1;
  for (size_t at = 0; at <= text->size() && number <= line + kAround; ++number) {
    const size_t end = std::min(text->find('\n', at), text->size());
    if (number >= first) {
      // A minified file's line is cut: the excerpt points at the place, it is not the file.
      std::string_view shown = text::trim_end(std::string_view(*text).substr(at, end - at));
      if (shown.size() > kLineBytes) {
        shown = shown.substr(0, text::floor_char_boundary(shown, kLineBytes));
      }
      out += fmt::format("  {:>{}} | {}\n", number, width, shown);
    }
    reached = reached || number == line;
    if (end == text->size()) break;
    at = end + 1;
  }
  return reached ? out : std::string();
}

}  // namespace tw::error_trace
