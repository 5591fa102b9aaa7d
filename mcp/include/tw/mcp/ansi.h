// Terminal style codes of the console reports. A code writes its escape text only when colour is
// on: NO_COLOR is not set at all and standard output is a terminal (decided once per process).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace tw::cli {

struct AnsiCode {
  std::string_view escape;

  static const AnsiCode kReset, kBold, kDim, kRed, kGreen, kYellow, kCyan;
};

/// Whether codes are written; computed on first use and kept for the process.
bool use_color();

/// The code's escape text, or nothing when colour is off.
std::string_view text(AnsiCode code);

std::ostream& operator<<(std::ostream& os, AnsiCode code);

}  // namespace tw::cli
