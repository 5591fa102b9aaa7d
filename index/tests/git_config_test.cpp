#include "git_config.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <string>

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

// Every working tree of a walk names the same repository configuration, which includes itself
// twice at each level and then a shared file: the walk reads each file once, however many trees
// and include levels name it, and still ends on the value git ends on.
TEST(GitConfig, AWalkReadsEachConfigurationFileOnce) {
  testing::TempRepo dir({{"git/config",
                          "[core]\n\texcludesFile = /from/config\n[include]\n\tpath = config\n"
                          "[include]\n\tpath = config\n[include]\n\tpath = shared.cfg\n"},
                         {"git/shared.cfg", "[core]\n\texcludesFile = /from/shared\n"}});
  const GitDirs dirs{dir.path("git"), dir.path("git")};
  ConfigCache cache;
  // The user's and the system's files, whatever this machine holds.
  (void)excludes_file(dir.path("none"), std::nullopt, cache);
  const size_t outside_files = cache.files_read;
  for (const char* top : {"a", "b", "c/d"}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(excludes_file(dir.path(top), dirs, cache), std::filesystem::path("/from/shared"));
    EXPECT_EQ(cache.files_read, outside_files + 2);
  }
}

}  // namespace
}  // namespace tw::index::git_config
