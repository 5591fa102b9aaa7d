#include "gitignore.h"

#include <gtest/gtest.h>

namespace tw::index::gitignore {
namespace {

TEST(Gitignore, PatternTable) {
  struct Case {
    const char* patterns;
    const char* path;
    bool is_dir;
    Match expected;
  };
  constexpr Case kCases[] = {
      {"*.log", "a/b/debug.log", false, Match::Ignore},
      {"*.log", "debug.log.txt", false, Match::None},
      {"build/", "build", true, Match::Ignore},
      {"build/", "build", false, Match::None},
      {"build/", "src/build", true, Match::Ignore},
      {"/top.ts", "top.ts", false, Match::Ignore},
      {"/top.ts", "sub/top.ts", false, Match::None},
      {"doc/*.md", "doc/a.md", false, Match::Ignore},
      {"doc/*.md", "doc/x/a.md", false, Match::None},
      {"doc/*.md", "x/doc/a.md", false, Match::None},
      {"**/gen", "gen", true, Match::Ignore},
      {"**/gen", "a/b/gen", true, Match::Ignore},
      {"out/**", "out", true, Match::None},
      {"out/**", "out/a/b.ts", false, Match::Ignore},
      {"a/**/z.ts", "a/z.ts", false, Match::Ignore},
      {"a/**/z.ts", "a/b/c/z.ts", false, Match::Ignore},
      {"a/**/z.ts", "b/a/z.ts", false, Match::None},
      {"a**b", "axxb", false, Match::Ignore},
      {"file[0-9].ts", "file7.ts", false, Match::Ignore},
      {"file[0-9].ts", "filex.ts", false, Match::None},
      {"[!a]b.py", "bb.py", false, Match::Ignore},
      {"[!a]b.py", "ab.py", false, Match::None},
      {"[^a]b.py", "bb.py", false, Match::Ignore},
      {"[^a]b.py", "ab.py", false, Match::None},
      {"[]]x", "]x", false, Match::Ignore},
      {"[[:digit:]]x", "5x", false, Match::Ignore},
      {"?.js", "a.js", false, Match::Ignore},
      {"?.js", "ab.js", false, Match::None},
      {"[abc", "[abc", false, Match::Ignore},
      {"\\#hash", "#hash", false, Match::Ignore},
      {"#comment", "#comment", false, Match::None},
      {"\\!bang", "!bang", false, Match::Ignore},
      {"space   ", "space", false, Match::Ignore},
      {"space\\ ", "space ", false, Match::Ignore},
      {"*.tmp\n!keep.tmp", "keep.tmp", false, Match::Whitelist},
      {"!keep.tmp\n*.tmp", "keep.tmp", false, Match::Ignore},
      {"Upper.ts", "upper.ts", false, Match::None},
      {"a*c*e", "abcde", false, Match::Ignore},
      {"a*c*e", "abcdf", false, Match::None},
      {"*", "anything", true, Match::Ignore},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.patterns) + " ~ " + c.path);
    const Matcher matcher = parse("/repo", c.patterns);
    EXPECT_EQ(match(matcher, c.path, c.is_dir), c.expected);
  }
}

TEST(Gitignore, BlankCommentAndCrlfLines) {
  const Matcher matcher = parse("", "\xEF\xBB\xBF# c\r\n\r\na.ts\r\n   \r\n!\r\n/\r\n");
  ASSERT_EQ(matcher.patterns.size(), 1u);
  EXPECT_EQ(match(matcher, "a.ts", false), Match::Ignore);
}

}  // namespace
}  // namespace tw::index::gitignore
