// Golden text files of the mcp tests: tests/golden/<name>, compared byte for byte;
// TW_UPDATE_GOLDEN=1 rewrites them instead, for a reviewed diff. Tests run from the mcp/ folder.
#pragma once

#include "tw/testing/golden.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tw::golden {

inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = "tests/golden/" + name;
  const std::optional<std::string> expected = testing::golden_text(path, actual);
  if (!expected) {
    ADD_FAILURE() << "missing golden file " << path << " (TW_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  EXPECT_EQ(actual, *expected) << "golden file " << path;
}

}  // namespace tw::golden
