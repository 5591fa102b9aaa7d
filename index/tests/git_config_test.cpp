#include "git_config.h"

#include <gtest/gtest.h>

namespace tw::index::git_config {
namespace {

TEST(GitConfig, FindsExcludesFile) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[core]\n\texcludesFile = ~/ignore\n", "~/ignore"},
      {"[Core]\nEXCLUDESFILE=\"/a b/x\" ; comment\n", "/a b/x"},
      {"[core]\nexcludesfile = /first\n[core]\nexcludesfile = /second\n", "/second"},
      {"[core \"sub\"]\nexcludesfile = /no\n", std::nullopt},
      {"[user]\nexcludesfile = /no\n", std::nullopt},
      {"[core] excludesfile = /inline\n", "/inline"},
      {"# [core]\n# excludesfile = /no\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_excludes_file(c.text), c.value);
  }
}

}  // namespace
}  // namespace tw::index::git_config
