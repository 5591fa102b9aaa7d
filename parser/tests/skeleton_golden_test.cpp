// Golden skeletons: every tests/golden/skeleton/<language>_<topic>.in is rendered at the four
// detail levels and compared byte for byte with <language>_<topic>.out, which holds each level
// under a "=== <level> ===" line. TW_UPDATE_GOLDEN=1 rewrites the .out files for review.
#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw {
namespace {

namespace fs = std::filesystem;

// Order of the sections in every .out file; reordering or adding a level changes the text of every
// golden case.
constexpr SkeletonDetail kLevels[] = {SkeletonDetail::Minimal, SkeletonDetail::Standard,
                                      SkeletonDetail::Detailed, SkeletonDetail::Semantic};

// Uses TW_SOURCE_DIR plus "parser" only when the variable is set and non-empty; otherwise the path
// is relative to the working directory, so the test must then run from the parser directory.
fs::path golden_dir() {
  const char* root = std::getenv("TW_SOURCE_DIR");
  const fs::path base =
      root != nullptr && *root != '\0' ? fs::path(root) / "parser" : fs::path(".");
  return base / "tests" / "golden" / "skeleton";
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings as they are, so the byte-for-byte comparison also sees carriage
  // returns; a file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The language named by the case's file name before its first "_".
std::optional<Language> case_language(const fs::path& input) {
  // For "go_structs.in" the stem is "go_structs" and the prefix "go"; a stem without "_" gives
  // npos, so the whole stem is tried as a language name.
  const std::string name = input.stem().string();
  return parse_language(name.substr(0, name.find('_')));
}

// Each level adds its "=== level ===" header, the skeleton and one newline, in kLevels order.
std::string render_all_levels(const std::string& source, Language language) {
  std::string out;
  for (SkeletonDetail level : kLevels) {
    out += "=== " + std::string(to_string(level)) + " ===\n";
    out += skeleton::generate_skeleton(source, language, level);
    out += "\n";
  }
  return out;
}

TEST(SkeletonGolden, EveryCaseMatchesItsGoldenText) {
  const fs::path dir = golden_dir();
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".in") inputs.push_back(entry.path());
  }
  // Sorted because directory_iterator order is unspecified, which keeps failure output and
  // rewrites in a stable order.
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());
  const char* update = std::getenv("TW_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites; any other value compares.
  const bool rewrite = update != nullptr && std::string(update) == "1";
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const auto language = case_language(input);
    ASSERT_TRUE(language) << "case names start with a language: " << input;
    const std::string actual = render_all_levels(read_file(input), *language);
    fs::path expected_path = input;
    expected_path.replace_extension(".out");
    if (rewrite) {
      // In rewrite mode the case is never compared, so the test passes whatever the skeletons are.
      std::ofstream(expected_path, std::ios::binary) << actual;
      continue;
    }
    // ASSERT stops at the first case without an .out file, so the cases after it go unchecked.
    ASSERT_TRUE(fs::exists(expected_path)) << "missing " << expected_path;
    EXPECT_EQ(actual, read_file(expected_path));
  }
}

}  // namespace
}  // namespace tw
