// The look shared by the boxed console reports: the frame lines, the two bar renderers, fixed
// decimals and column padding. Colour codes appear only when colour output is on (ansi.h). Pure
// text builders; any thread once the colour switch is decided.
#pragma once

#include "tw/mcp/cli.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::cli::report {

/// "┌── " + title + " " + `rule` × "─" + "┐" in bold cyan, then reset and a line feed.
std::string frame_top(std::string_view title, size_t rule);
/// Bold cyan "│", reset, the content and a line feed.
std::string side(std::string_view content = {});
/// Bold cyan "└" + 59 × "─" + "┘", reset and a line feed.
std::string frame_bottom();

/// Green filled cells then dim empty cells, no reset: ratio × width rounded half away from zero
/// (0 when negative or not a number, not capped at the width); empty = width − filled or 0.
std::string bar(double ratio, size_t width);
/// "[" + `bar` + reset + "]".
std::string progress_bar(double ratio, size_t width);

/// The value with `decimals` fixed decimals, rounded on the exact binary value, halves to even.
std::string fixed(double value, int decimals);

/// The text padded with blanks to `width` characters (Unicode scalar values); never cut.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);

/// Bold, the text, reset: the headings of the reports.
std::string bold(std::string_view text);

/// Writes the text to standard output and flushes it; the I/O error when either fails (a full
/// disk, a closed pipe). The one way every console command writes standard output.
CommandResult print(std::string_view text);

}  // namespace tw::cli::report
