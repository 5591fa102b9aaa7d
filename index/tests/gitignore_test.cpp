/*
 * Checks the ignore-file matcher: `parse` turns pattern text into a `Matcher`, `match` gives a
 * path's decision, `parse_line` and `may_match_below` judge one pattern against a folder, and
 * `load` reads a file under a `safe_file::Root`. The work counters in `matcher.work` (attempts,
 * steps) let the tests bound how much matching a path costs. The last test lowers `step_budget`
 * after a first match, so only matching past that point counts against it.
 */
#include "gitignore.h"

#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>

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
  // Each case gets its own matcher under base "/repo", so no case's patterns leak into another.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.patterns) + " ~ " + c.path);
    const Matcher matcher = parse("/repo", c.patterns);
    EXPECT_EQ(match(matcher, c.path, c.is_dir), c.expected);
  }
}

// `may_match_below` says whether a pattern could match some path inside the folder, as opposed to
// the folder itself.
TEST(Gitignore, MayMatchBelow) {
  struct Case {
    const char* pattern;
    const char* folder;
    bool below;
  };
  // From these cases, "logs/important/" can match below "logs" but not below the folder it names,
  // and a pattern without a slash ("keep.ts") gives false.
  constexpr Case kCases[] = {
      {"logs/important/", "logs", true},
      {"logs/important/", "logs/important", false},
      {"logs/important", "other", false},
      {"logs/*/keep.ts", "logs/a", true},
      {"logs/*/keep.ts", "logs", true},
      {"logs/*/keep.ts", "logs/a/keep.ts", false},
      {"/a/b", "a", true},
      {"**/keep/", "node_modules/x", true},
      {"a/**/z", "a/b/c", true},
      {"a/**/z", "b", false},
      {"keep.ts", "logs", false},
      {"l[o]gs/x", "logs", true},
  };
  // `parse_line` must accept each of these lines as a pattern before it can be asked about a
  // folder.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " below " + c.folder);
    Pattern pattern;
    ASSERT_TRUE(parse_line(c.pattern, pattern));
    EXPECT_EQ(may_match_below(pattern, c.folder), c.below);
  }
}

// A leading byte-order mark, a comment, blank CRLF lines, a whitespace-only line, a lone "!" and a
// lone "/" give no pattern; only "a.ts" is kept, without its "\r".
TEST(Gitignore, BlankCommentAndCrlfLines) {
  const Matcher matcher = parse("", "\xEF\xBB\xBF# c\r\n\r\na.ts\r\n   \r\n!\r\n/\r\n");
  ASSERT_EQ(matcher.patterns.size(), 1u);
  EXPECT_EQ(match(matcher, "a.ts", false), Match::Ignore);
}

// Thousands of wildcard patterns: a path is tried only against those that can match it, and
// the decision stays the last matching pattern's.
TEST(Gitignore, PathIsTriedOnlyAgainstPatternsThatCanMatch) {
  // Four patterns per round over 25000 rounds plus the two leading ones give 100002 patterns.
  std::string text = "*\n!*.go\n";
  for (int i = 0; i < 25000; ++i) {
    text +=
        fmt::format("*gen_{}_*.tmp\nout_{}_?/\n/cache/**/blob{}[0-9]\n!*keep_{}*\n", i, i, i, i);
  }
  const Matcher matcher = parse("/repo", text);
  ASSERT_EQ(matcher.patterns.size(), 100002u);
  struct Case {
    const char* path;
    bool is_dir;
    Match expected;
  };
  constexpr Case kCases[] = {
      {"src/main.go", false, Match::Whitelist},
      {"src/a_gen_123_b.go", false, Match::Whitelist},
      {"src/a_gen_123_b.tmp", false, Match::Ignore},
      {"x/keep_77.tmp", false, Match::Whitelist},
      {"cache/a/b/blob4242", false, Match::Ignore},
      {"out_9_z", true, Match::Ignore},
      {"README", false, Match::Ignore},
  };
  // "src/a_gen_123_b.go" is not ignored by `*gen_123_*.tmp` and is whitelisted by `!*.go`;
  // "README" is ignored by `*` alone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // Fewer than 100 attempts out of 100002 patterns shows a path is only tried against the
    // patterns that could match it.
    const uint64_t before = matcher.work->attempts.load();
    EXPECT_EQ(match(matcher, c.path, c.is_dir), c.expected);
    EXPECT_LT(matcher.work->attempts.load() - before, 100u);
  }
}

// `*a*a*a*a*a*b` against 200 'a's needs far more steps than the budget of 1000 set below.
TEST(Gitignore, MatchingPastTheBudgetWarnsOnceAndStopsApplying) {
  testing::TempRepo repo({{".gitignore", "*a*a*a*a*a*b\n*.tmp\n"}});
  Result<safe_file::Root> root = safe_file::Root::open(repo.root());
  ASSERT_TRUE(root) << root.error();
  const std::string base = root->canonical();
  Matcher matcher = load(base, repo.path(".gitignore"), *root);
  // This match runs before the budget is lowered and before the capture starts, so it neither
  // counts against the budget nor logs.
  EXPECT_EQ(match(matcher, "x.tmp", false), Match::Ignore);
  matcher.step_budget = matcher.work->steps.load() + 1000;
  log::ScopedCapture capture;
  const std::string heavy(200, 'a');
  // Once the budget is passed, every pattern of the file stops applying, so the five heavy paths
  // and then "x.tmp" all give `Match::None`.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(match(matcher, heavy, false), Match::None);
  EXPECT_EQ(match(matcher, "x.tmp", false), Match::None);
  const std::vector<std::string> lines = capture.lines();
  // Only one warning is logged however many matches run past the budget.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN tarn_wick_index::indexer: Ignore file " +
                          repo.path(".gitignore").string() + " needs more than"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("its 2 patterns are no longer applied"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tw::index::gitignore
