// Golden text files of the mcp tests: tests/golden/<name>, compared byte for byte;
// TW_UPDATE_GOLDEN=1 rewrites them instead, for a reviewed diff. Tests run from the mcp/ folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tw::golden {

inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = "tests/golden/" + name;
  if (const char* update = std::getenv("TW_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::ostringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(actual, golden.str()) << "golden file " << path;
}

}  // namespace tw::golden
