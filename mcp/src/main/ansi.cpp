#include "tw/mcp/ansi.h"

#include <cstdlib>
#include <unistd.h>

namespace tw::cli {

const AnsiCode AnsiCode::kReset{"\x1b[0m"};
const AnsiCode AnsiCode::kBold{"\x1b[1m"};
const AnsiCode AnsiCode::kDim{"\x1b[2m"};
const AnsiCode AnsiCode::kRed{"\x1b[31m"};
const AnsiCode AnsiCode::kGreen{"\x1b[32m"};
const AnsiCode AnsiCode::kYellow{"\x1b[33m"};
const AnsiCode AnsiCode::kCyan{"\x1b[36m"};

bool use_color() {
  // Set once, on first use; the process-wide colour switch of the console reports.
  static const bool enabled = std::getenv("NO_COLOR") == nullptr && ::isatty(1) == 1;
  return enabled;
}

std::string_view text(AnsiCode code) { return use_color() ? code.escape : std::string_view(); }

std::ostream& operator<<(std::ostream& os, AnsiCode code) { return os << text(code); }

}  // namespace tw::cli
