/*
 * Tests the command line's argument helpers: picking the repository path, filtering positional
 * arguments, reading flags, strict float parsing, and rendering errors with their causes. The
 * usage text is compared against a golden file, so any change to it must update that file.
 */
#include "tw/mcp/cli.h"

#include "golden.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace tw::cli {
namespace {

using Args = std::vector<std::string>;

TEST(RepoPath, OptionThenPositionThenCurrentDirectory) {
  struct Case {
    Args args;
    size_t k;
    std::string expected;
  };
  const std::string cwd = std::filesystem::current_path().string();
  // The --repo value wins even when it begins with a dash or a positional is also given; a
  // position holding a flag, or a trailing --repo with no value, falls back to the current
  // directory, while an empty positional is returned as is.
  const Case cases[] = {
      {{"tw", "index", "--repo", "/r"}, 2, "/r"},
      {{"tw", "index", "--repo", "-x"}, 2, "-x"},
      {{"tw", "serve", "/p"}, 2, "/p"},
      {{"tw", "serve", "-q"}, 2, cwd},
      {{"tw", "index", "--repo"}, 2, cwd},
      {{"tw", "search", "q", ""}, 3, ""},
      {{"tw", "search", "q", "/r", "--repo", "/o"}, 3, "/o"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_repo_path(c.args, c.k), c.expected);
  }
}

TEST(Positional, FlagsAndOptionValuesAreSkipped) {
  struct Case {
    Args args;
    Args expected;
  };
  // Options that take a value consume the next argument even when it looks like a flag, so --limit
  // swallows --json and -x stays positional.
  const Case cases[] = {
      {{"tw", "search", "--json", "foo"}, {"tw", "search", "foo"}},
      {{"tw", "trace", "--depth", "3", "a", "--include-exported", "b"}, {"tw", "trace", "a", "b"}},
      {{"tw", "skeleton", "--detail", "minimal", "f.py", "--repo", "/r"},
       {"tw", "skeleton", "f.py"}},
      {{"tw", "search", "--limit", "--json", "-x", "--threshold"}, {"tw", "search", "-x"}},
      {{"tw", "--json", "--verbose", ""}, {"tw", "--json", "--verbose", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(positional_arguments(c.args), c.expected);
  // The index counts positionals only: after --json is removed, index 3 is /r, and after --limit 5
  // is removed, index 2 is /r.
  EXPECT_EQ(get_repo_path({"tw", "search", "--json", "q", "/r"}, 3), "/r");
  EXPECT_EQ(get_repo_path({"tw", "stats", "--limit", "5", "/r"}, 2), "/r");
}

// Only the first --limit counts, and a flag with nothing after it has no value.
TEST(Flags, ValueAfterFirstOccurrence) {
  const Args args = {"tw", "hot-spots", "--limit", "5", "--limit", "7", "--json"};
  EXPECT_EQ(get_flag(args, "--limit"), "5");
  EXPECT_EQ(get_flag(args, "--json"), std::nullopt);
  EXPECT_EQ(get_flag(args, "--depth"), std::nullopt);
  EXPECT_TRUE(has_flag(args, "--json"));
  EXPECT_FALSE(has_flag(args, "--include-exported"));
}

TEST(NumericOptions, StrictForms) {
  EXPECT_EQ(parse_float("0.95"), 0.95);
  EXPECT_EQ(parse_float("1e-3"), 1e-3);
  // Hex, surrounding spaces and empty text are all rejected.
  for (const char* bad : {"", "abc", "0x10", " 1", "1.5 "}) {
    EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
  }
}

TEST(ErrorReport, CausesFollowABlankLine) {
  EXPECT_EQ(render_error({"boom", {}}), "Error: boom\n");
  EXPECT_EQ(render_error({"boom", {"disk full"}}), "Error: boom\n\nCaused by:\n    disk full\n");
  // One cause prints unnumbered; several are numbered from 0.
  EXPECT_EQ(render_error({"a", {"b", "c"}}), "Error: a\n\nCaused by:\n    0: b\n    1: c\n");
}

TEST(ErrorReport, EachCauseIsPrintedOnce) {
  const CliError io = from_error(Error::io(EACCES));
  EXPECT_EQ(render_error(io), "Error: IO error: Permission denied (os error 13)\n");
  // A cause already in the message, or repeated, is dropped, leaving only device gone.
  EXPECT_EQ(render_error({"IO error: disk full", {"disk full", "disk full", "device gone"}}),
            "Error: IO error: disk full\n\nCaused by:\n    device gone\n");
}

TEST(ErrorReport, StorageFaultIsKeptBesideTheText) {
  // The fault kind and code stay on the error for callers to inspect but are not printed.
  const CliError busy = from_error(Error::database("database is locked", {DbFault::Busy, 5}));
  EXPECT_EQ(busy.db, (DbCause{DbFault::Busy, 5}));
  EXPECT_EQ(render_error(busy), "Error: Database error: database is locked\n");
}

}  // namespace
}  // namespace tw::cli

namespace tw::cli {
namespace {

TEST(UsageText, MatchesGolden) { golden::expect_golden("help.out", std::string(usage_text())); }

}  // namespace
}  // namespace tw::cli
