// The words of a pasted trace that only frame it: kept out of what the trace is searched for.
#include "tw/core/text.h"
#include "tw/search/error_trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tw::error_trace {
namespace {

constexpr std::array<std::string_view, 11> kFillerWords = {
    "at",      "in",        "line",     "file",   "column",   "char",
    "running", "goroutine", "panicked", "thread", "traceback"};

constexpr std::array<std::string_view, 4> kTracebackHeader = {"most", "recent", "call", "last"};

// The piece without the characters around it that are not alphanumeric or "_", ASCII-lowered.
std::string core_of(std::string_view piece) {
  const auto is_word = [](char c) {
    return c == '_' || (static_cast<unsigned char>(c) >= 0x80) ||
           std::isalnum(static_cast<unsigned char>(c)) != 0;
  };
  size_t begin = 0;
  while (begin < piece.size() && !is_word(piece[begin])) ++begin;
  size_t end = piece.size();
  while (end > begin && !is_word(piece[end - 1])) --end;
  return text::to_ascii_lower(piece.substr(begin, end - begin));
}

// "0x1d" and "+0x1d": a frame's offset.
bool is_hex_offset(std::string_view core) {
  if (core.size() < 3 || !core.starts_with("0x")) return false;
  return std::all_of(core.begin() + 2, core.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool is_filler(std::string_view core) {
  return is_hex_offset(core) ||
         std::find(kFillerWords.begin(), kFillerWords.end(), core) != kFillerWords.end();
}

}  // namespace

std::string without_trace_filler(std::string_view text) {
  const std::vector<std::string_view> pieces = text::split_white_space(text);
  std::vector<std::string> cores;
  cores.reserve(pieces.size());
  for (std::string_view piece : pieces) cores.push_back(core_of(piece));
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + kTracebackHeader.size() <= cores.size() &&
        std::equal(kTracebackHeader.begin(), kTracebackHeader.end(), cores.begin() + i)) {
      i += kTracebackHeader.size() - 1;
      continue;
    }
    if (is_filler(cores[i])) continue;
    if (!out.empty()) out += ' ';
    out += pieces[i];
  }
  return out;
}

}  // namespace tw::error_trace
