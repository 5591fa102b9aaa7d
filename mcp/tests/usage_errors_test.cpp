// The arguments of every console command are checked before it runs: `--help` prints the
// command's usage and does nothing else; an option the command does not take, an option without
// its value and an unreadable value are usage errors (exit 2) that create nothing.
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::cli::console_test {
namespace {

// Runs each console call with PATH set to the fixture's own bin folder. Any command that looks for
// curl there finds the tracing script and leaves a file in logs.
class UsageErrors : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    fs::create_directories(dir_.path("bin"));
    fs::create_directories(dir_.path("logs"));
    // Gives the repository one source file, the one that `skeleton app.py` names in the refused
    // cases.
    dir_.write("repo/app.py", "def load():\n    return 1\n");
    // A curl that leaves a trace: `update` must never reach it on a usage error.
    dir_.write("bin/curl", "#!/bin/sh\ntouch \"$LOGS/curl\"\nexit 1\n");
    // owner_all gives the script its execute bit. Without it, the script could not run when looked
    // up, and the curl trace check would pass whatever the command did.
    fs::permissions(dir_.path("bin/curl"), fs::perms::owner_all);
    // The script runs `touch` by name, and PATH will hold only bin, so sh and touch are linked in
    // from the system copies.
    fs::create_symlink("/bin/sh", dir_.path("bin/sh"));
    fs::create_symlink("/usr/bin/touch", dir_.path("bin/touch"));
  }

  // Adds two variables to the call: PATH, narrowed to bin, and LOGS, the folder the curl script
  // writes its trace into.
  ProcessResult run_here(std::vector<std::string> args) const {
    return run(std::move(args),
               {{"PATH", dir_.path("bin").string()}, {"LOGS", dir_.path("logs").string()}});
  }

  // Nothing was created in the repository, and curl never ran.
  void expect_nothing_created() const {
    // If any of these files, or the curl trace in logs, exists afterwards, the command went past
    // its argument check.
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick"));
    EXPECT_FALSE(fs::exists(repo() / "CLAUDE.md"));
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick.toml"));
    EXPECT_FALSE(fs::exists(dir_.path("logs/curl")));
  }
};

// `--help` or `-h` takes precedence wherever it stands. That holds after an option still waiting
// for its value, and after an extra argument with an unknown option. The result is exit 0 with the
// usage on stdout alone.
TEST_F(UsageErrors, HelpPrintsTheUsageAndDoesNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;
  };
  const Case cases[] = {
      {{"index", "--help"}, "Usage: tarn-wick-mcp index [<path>] [--repo <path>]\n"},
      {{"init", "-h"}, "Usage: tarn-wick-mcp init [<path>] [--repo <path>]\n"},
      {{"update", "--help"}, "Usage: tarn-wick-mcp update [--version <version>]\n"},
      // Also where an option's value is expected.
      {{"update", "--version", "--help"}, "Usage: tarn-wick-mcp update [--version <version>]\n"},
      {{"update", "--version", "-h"}, "Usage: tarn-wick-mcp update [--version <version>]\n"},
      {{"status", "--repo", "-h"}, "Usage: tarn-wick-mcp status [--repo <path>]\n"},
      {{"status", "extra", "--bogus", "--help"}, "Usage: tarn-wick-mcp status [--repo <path>]\n"},
      {{"search", "--help"}, "Usage: tarn-wick-mcp search <query> [--json] [--repo <path>]\n"},
      {{"serve", "--repo", ".", "--help"}, "Usage: tarn-wick-mcp serve [<path>] [--repo <path>]\n"},
      {{"version", "--help"}, "Usage: tarn-wick-mcp version\n"},
      {{"help", "-h"}, "Usage: tarn-wick-mcp help\n"},
      {{"setup-agents", "--all", "-h"},
       "Usage: tarn-wick-mcp setup-agents --all|--claude|--cursor|--windsurf|--zed [--repo "
       "<path>]\n"},
  };
  for (const Case& c : cases) {
    // The trace shows only the command name, which is enough to tell these cases apart.
    SCOPED_TRACE(c.args.front());
    const ProcessResult result = run_here(c.args);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, c.usage);
    EXPECT_EQ(result.err, "");
    // Checked inside the loop, so a file left by one case is reported under that case's trace
    // rather than a later one.
    expect_nothing_created();
  }
}

// Each refused call prints the first problem and then the usage to stderr. For example, `update
// --version --version` reports a missing value, whereas `--version --help` in the previous test
// gives help. A negative `--depth` is not a whole number, `search` without a query prints the
// usage alone, and a leading `--version` is checked against the `version` usage.
TEST_F(UsageErrors, AreRefusedWithExitTwoBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"index", "--repo"},
       "Missing value for '--repo'\nUsage: tarn-wick-mcp index [<path>] [--repo <path>]\n"},
      {{"index", "--bogus"},
       "Unknown option: --bogus\nUsage: tarn-wick-mcp index [<path>] [--repo <path>]\n"},
      {{"init", "--force"},
       "Unknown option: --force\nUsage: tarn-wick-mcp init [<path>] [--repo <path>]\n"},
      {{"update", "--bogus-flag"},
       "Unknown option: --bogus-flag\nUsage: tarn-wick-mcp update [--version <version>]\n"},
      {{"update", "--version"},
       "Missing value for '--version'\nUsage: tarn-wick-mcp update [--version <version>]\n"},
      {{"update", "--version", "--bogus"},
       "Unknown option: --bogus\nUsage: tarn-wick-mcp update [--version <version>]\n"},
      {{"update", "--version", "--version"},
       "Missing value for '--version'\nUsage: tarn-wick-mcp update [--version <version>]\n"},
      {{"status", "extra", "--repo", "."},
       "Unexpected argument: extra\nUsage: tarn-wick-mcp status [--repo <path>]\n"},
      {{"status", ".", "extra"},
       "Unexpected argument: extra\nUsage: tarn-wick-mcp status [--repo <path>]\n"},
      {{"update", "now"},
       "Unexpected argument: now\nUsage: tarn-wick-mcp update [--version <version>]\n"},
      {{"trace", "a", "b", ".", "c"},
       "Unexpected argument: c\n"
       "Usage: tarn-wick-mcp trace <from> <to> [--repo <path>] [--depth <n>]\n"},
      {{"hot-spots", "--limit", "abc"},
       "Invalid '--limit': expected a whole number\n"
       "Usage: tarn-wick-mcp hot-spots [--limit <n>] [--repo <path>]\n"},
      {{"trace", "a", "b", "--depth", "-1"},
       "Invalid '--depth': expected a whole number\n"
       "Usage: tarn-wick-mcp trace <from> <to> [--repo <path>] [--depth <n>]\n"},
      {{"skeleton", "app.py", "--detail", "bogus"},
       "Invalid '--detail': expected minimal, standard, detailed or semantic\n"
       "Usage: tarn-wick-mcp skeleton <file> [--detail minimal|standard|detailed|semantic] "
       "[--repo <path>]\n"},
      {{"status", "--json"},
       "Unknown option: --json\nUsage: tarn-wick-mcp status [--repo <path>]\n"},
      {{"duplicates", "--threshold", "5"},
       "Invalid '--threshold': expected a number from 0 to 1\n"
       "Usage: tarn-wick-mcp duplicates [--threshold <0 to 1>] [--limit <n>] [--repo <path>]\n"},
      {{"serve", "--bogus"},
       "Unknown option: --bogus\nUsage: tarn-wick-mcp serve [<path>] [--repo <path>]\n"},
      {{"search"}, "Usage: tarn-wick-mcp search <query> [--json] [--repo <path>]\n"},
      {{"version", "--bogus"}, "Unknown option: --bogus\nUsage: tarn-wick-mcp version\n"},
      {{"version", "extra"}, "Unexpected argument: extra\nUsage: tarn-wick-mcp version\n"},
      {{"version", "--json"}, "Unknown option: --json\nUsage: tarn-wick-mcp version\n"},
      {{"--version", "x", "y"}, "Unexpected argument: x\nUsage: tarn-wick-mcp version\n"},
      {{"help", "--bogus"}, "Unknown option: --bogus\nUsage: tarn-wick-mcp help\n"},
      {{"help", "index"}, "Unexpected argument: index\nUsage: tarn-wick-mcp help\n"},
  };
  for (const Case& c : cases) {
    // Shows the first and last arguments, because many cases share a command name.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProcessResult result = run_here(c.args);
    EXPECT_EQ(result.exit_code, 2) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    expect_nothing_created();
  }
  // Only the first line of an unknown command's message is fixed, so the text after it may change
  // freely.
  const ProcessResult unknown = run_here({"bogus-command"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(unknown.err.starts_with("Unknown command: bogus-command\n")) << unknown.err;
}

// A repository folder that is not there is named, with exit status 1, before the command runs.
TEST_F(UsageErrors, AMissingRepositoryFolderIsAnErrorNamingIt) {
  // A folder under the fixture directory that is never created. `masked` shows the fixture
  // directory as <DIR>, so the expected text does not depend on where the test runs.
  const std::string missing = dir_.path("nowhere").string();
  const std::vector<std::vector<std::string>> commands = {{"status"},
                                                          {"stats"},
                                                          {"gain"},
                                                          {"dead-code"},
                                                          {"search", "q"},
                                                          {"skeleton", "app.py"},
                                                          {"analyze"},
                                                          {"discover"},
                                                          {"doctor"},
                                                          {"index"},
                                                          {"init"},
                                                          {"serve"},
                                                          {"setup-agents", "--all"}};
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args.front());
    // `--repo` goes after each command's own arguments, so the query, file or flag still parses
    // and the missing folder is the only fault.
    args.insert(args.end(), {"--repo", missing});
    const ProcessResult result = run_here(args);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(masked(result.err),
              "Error: Index error: Cannot read repository root <DIR>/nowhere: No such file or "
              "directory (os error 2)\n");
    // The failed call must not create the folder it was pointed at.
    EXPECT_FALSE(fs::exists(missing));
  }
}

// The log's colour codes go to a terminal only: not into a pipe, even without NO_COLOR.
TEST_F(UsageErrors, TheLogHasNoColourOutsideATerminal) {
  // The third argument keeps NO_COLOR out of the child's environment. The pipe that captures
  // stderr is then the only reason left for plain output.
  const ProcessResult result = run({"index"}, {}, {"NO_COLOR"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.err.find("INFO"), std::string::npos) << result.err;
  // '\x1b' is the escape byte that starts every ANSI colour code.
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tw::cli::console_test
