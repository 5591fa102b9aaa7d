#include "tw/testing/golden.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tw::testing {
namespace {

// A missing golden file is no expectation at all: compared as empty text, it would pass an
// answer that came out empty.
TEST(Golden, MissingFileIsNoTextWhileAnEmptyOneIsEmptyText) {
  ASSERT_EQ(std::getenv("TW_UPDATE_GOLDEN"), nullptr);
  const TempRepo dir({{"empty.out", ""}, {"some.out", "text\n"}});
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"missing.out", std::nullopt},
      {"empty.out", ""},
      {"some.out", "text\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(golden_text(dir.path(c.name), ""), c.expected) << c.name;
  }
}

TEST(Golden, UpdateWritesTheMissingFile) {
  const TempRepo dir;
  ASSERT_EQ(::setenv("TW_UPDATE_GOLDEN", "1", 1), 0);
  const std::optional<std::string> written = golden_text(dir.path("new/a.out"), "fresh");
  ::unsetenv("TW_UPDATE_GOLDEN");
  EXPECT_EQ(written, "fresh");
  EXPECT_EQ(dir.read("new/a.out"), "fresh");
}

}  // namespace
}  // namespace tw::testing
