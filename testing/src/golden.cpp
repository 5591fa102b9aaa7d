/*
 * Returns the text of the golden file at `path`, or none when it cannot be opened; when
 * TW_UPDATE_GOLDEN is exactly "1", `actual` is written there first, creating its folders.
 */
#include "tw/testing/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tw::testing {

std::optional<std::string> golden_text(const std::filesystem::path& path, std::string_view actual) {
  if (const char* update = std::getenv("TW_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tw::testing
