/*
 * Builds the framed, coloured pieces of the text reports and prints them. Frame lines, bars and
 * bold text wrap their content in ANSI codes and end with the reset code. Padding counts Unicode
 * scalars rather than bytes, so box-drawing and non-ASCII text line up. print writes one block to
 * stdout and flushes it, turning a short write or a failed flush into a command error.
 */
#include "tw/mcp/report.h"

#include "tw/core/text.h"
#include "tw/mcp/ansi.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tw::cli::report {

namespace {

std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  // Reserves bytes: "─" is three bytes, so 59 of them reserve 177.
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

std::string frame_open() {
  return std::string(text(AnsiCode::kBold)) + std::string(text(AnsiCode::kCyan));
}

// The ratio of the width rounded to whole cells: 0.33 of 20 gives round(6.6) = 7; NaN and negative
// results give 0.
size_t filled_cells(double ratio, size_t width) {
  const double cells = std::round(ratio * static_cast<double>(width));
  if (std::isnan(cells) || cells <= 0.0) return 0;
  // Far beyond any terminal: keeps the conversion defined for absurd ratios.
  constexpr double kMaxCells = 1e6;
  // Not clamped to width here; bar handles more than width.
  return static_cast<size_t>(std::min(cells, kMaxCells));
}

}  // namespace

std::string frame_top(std::string_view title, size_t rule) {
  return frame_open() + "┌── " + std::string(title) + " " + repeat("─", rule) + "┐" +
         std::string(text(AnsiCode::kReset)) + "\n";
}

// Only the left edge is drawn; the content is neither padded nor closed on the right.
std::string side(std::string_view content) {
  return frame_open() + "│" + std::string(text(AnsiCode::kReset)) + std::string(content) + "\n";
}

std::string frame_bottom() {
  // The bottom line is 61 cells wide; a frame_top line is 6 + title scalars + rule wide, so it
  // matches when the title's scalars plus rule make 55.
  return frame_open() + "└" + repeat("─", 59) + "┘" + std::string(text(AnsiCode::kReset)) + "\n";
}

std::string bar(double ratio, size_t width) {
  const size_t filled = filled_cells(ratio, width);
  // A ratio above 1 overfills: 1.5 of width 10 gives 15 full cells and no empty ones, a bar wider
  // than width.
  const size_t empty = filled > width ? 0 : width - filled;
  return std::string(text(AnsiCode::kGreen)) + repeat("█", filled) +
         std::string(text(AnsiCode::kDim)) + repeat("░", empty);
}

std::string progress_bar(double ratio, size_t width) {
  // bar ends with the dim code still on, so it is reset before the closing bracket.
  return "[" + bar(ratio, width) + std::string(text(AnsiCode::kReset)) + "]";
}

std::string fixed(double value, int decimals) {
  // printf formats the exact binary value and rounds halves to even in the default rounding mode.
  char buffer[512];
  // snprintf returns the full length even when it truncates; 1e300 with decimals needs over 300
  // digits, and anything past 511 characters is cut off.
  const int written = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  // A negative result means an encoding error; the text is then empty.
  if (written < 0) return {};
  return std::string(buffer, std::min(static_cast<size_t>(written), sizeof buffer - 1));
}

std::string pad_right(std::string_view content, size_t width) {
  const size_t length = tw::text::count_scalars(content);
  std::string out(content);
  // Content already as wide as width or wider is returned unchanged, not cut.
  if (length < width) out.append(width - length, ' ');
  return out;
}

std::string pad_left(std::string_view content, size_t width) {
  const size_t length = tw::text::count_scalars(content);
  std::string out;
  if (length < width) out.append(width - length, ' ');
  out += content;
  return out;
}

std::string bold(std::string_view content) {
  return std::string(text(AnsiCode::kBold)) + std::string(content) +
         std::string(text(AnsiCode::kReset));
}

CommandResult print(std::string_view content) {
  const size_t written = std::fwrite(content.data(), 1, content.size(), stdout);
  if (written != content.size() || std::fflush(stdout) != 0) {
    // errno is whatever the failing fwrite or fflush left.
    return fail(from_error(Error::io(errno)));
  }
  return {};
}

}  // namespace tw::cli::report
