// What the console commands write and where: a failed write to standard output is a failure,
// repository text never drives the terminal, and the arguments select what the person meant.
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::cli::console_test {
namespace {

// A file whose name, function name and docstrings hold terminal controls: clear the screen, set
// the window title, write the clipboard (OSC 52) and an 8-bit CSI.
const std::string kHostileFile = "bad\x1b[2Jname.py";
// Two functions that call each other, so each one shows up as a caller and a callee in the
// call-based commands. The control sequences sit in the function name and in both docstrings, and
// the whole source is written under the hostile file name as well as a plain one.
constexpr std::string_view kHostileSource =
    "def evil_\xc2\x9bname():\n"
    "    \"\"\"Doc \x1b]52;c;ZXZpbA==\x07 here\"\"\"\n"
    "    return helper()\n"
    "\n"
    "def helper():\n"
    "    \"\"\"Title \x1b]0;pwned\x07\"\"\"\n"
    "    return evil_\xc2\x9bname()\n";

// Adds app.py, in which load_settings calls parse_settings, so that skeleton app.py and search
// load_settings have real output to write when standard output fails.
class ConsoleOutput : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir_.write("repo/app.py",
               "def load_settings(path):\n    return parse_settings(path)\n\n"
               "def parse_settings(path):\n    return {}\n");
  }
};

// Each command must end with exit code 1 and an IO error on stderr when its output cannot be
// written. Exiting 0 after a lost write would fail the test. index() runs first so that commands
// needing an index get as far as writing their output.
TEST_F(ConsoleOutput, OutputThatCannotBeWrittenFailsTheCommand) {
  index();
  const std::vector<std::vector<std::string>> kCommands = {
      {"version"},
      {"help"},
      {"index"},
      {"bench"},
      {"bench", "--json"},
      {"skeleton", "app.py"},
      {"status"},
      {"hot-spots"},
      {"search", "load_settings"},
      {"doctor", "--json"},
      {"init"},
  };
  // Both targets stop the command's writes from reaching the test. Every command is tried against
  // each one.
  for (const testing::Stdout target : {testing::Stdout::Full, testing::Stdout::Closed}) {
    for (const std::vector<std::string>& command : kCommands) {
      // Labels a failure with the command and the target, for example "search (closed)".
      SCOPED_TRACE(command.front() + (target == testing::Stdout::Full ? " (full)" : " (closed)"));
      const ProcessResult result = run(command, {}, {}, target);
      EXPECT_EQ(result.exit_code, 1) << describe(result);
      EXPECT_NE(result.err.find("Error: IO error: "), std::string::npos) << describe(result);
    }
  }
}

// Every command that prints names, paths or docstrings from the hostile source must exit 0 and
// print none of its control bytes.
TEST_F(ConsoleOutput, RepositoryTextCannotDriveTheTerminal) {
  dir_.write("repo/" + kHostileFile, std::string(kHostileSource));
  // A path named with control characters is left out by the index run; the text is the test.
  dir_.write("repo/plain_name.py", std::string(kHostileSource));
  // index() asserts exit code 0, so a hostile file name must not make the index run fail.
  index();
  const std::vector<std::vector<std::string>> kCommands = {
      {"hot-spots"},
      {"stats"},
      {"dead-code", "--include-exported"},
      {"search", "evil name helper"},
      {"trace", "helper", "evil_"},
      {"skeleton", "plain_name.py", "--detail", "detailed"},
  };
  for (const std::vector<std::string>& command : kCommands) {
    SCOPED_TRACE(command.front());
    const ProcessResult result = run(command);
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    // The three control forms the hostile source uses: ESC, BEL and the two-byte 8-bit CSI.
    for (std::string_view control : {"\x1b", "\x07", "\xc2\x9b"}) {
      EXPECT_EQ(result.out.find(control), std::string::npos) << result.out;
    }
    // The tail of the hostile file name with its escape taken out. Finding it would mean the name
    // was printed in some altered form.
    EXPECT_EQ(result.out.find("2Jname.py"), std::string::npos) << result.out;
    // What was there stays readable.
    if (command.front() == "skeleton") {
      EXPECT_NE(result.out.find("\\u{"), std::string::npos) << result.out;
    }
  }
}

// The query must give byte-identical JSON wherever --json and --repo appear around it. The order
// with the query first is the reference.
TEST_F(ConsoleOutput, SearchQueryIsTheFirstPositionalArgument) {
  index();
  const ProcessResult expected = run({"search", "fix load_settings", "--json"});
  ASSERT_EQ(expected.exit_code, 0) << describe(expected);
  const std::vector<std::vector<std::string>> kSpellings = {
      {"search", "--json", "fix load_settings"},
      {"search", "--repo", repo().string(), "fix load_settings", "--json"},
      {"search", "--json", "--repo", repo().string(), "fix load_settings"},
  };
  for (const std::vector<std::string>& spelling : kSpellings) {
    // The second word, either "--json" or "--repo", is enough to tell the three spellings apart.
    SCOPED_TRACE(spelling[1]);
    const ProcessResult result = run(spelling);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, expected.out);
  }
}

// The configuration asks for minimal. Without --detail, the skeleton must match the explicit
// minimal output.
TEST_F(ConsoleOutput, SkeletonDetailDefaultsToTheConfiguredLevel) {
  dir_.write("repo/.tarn-wick.toml", "skeleton_detail = \"minimal\"\n");
  dir_.write("repo/store.py",
             "class Store:\n    def load(self, path):\n        return path\n\n"
             "    def _reset(self):\n        pass\n");
  const ProcessResult minimal = run({"skeleton", "store.py", "--detail", "minimal"});
  const ProcessResult standard = run({"skeleton", "store.py", "--detail", "standard"});
  const ProcessResult configured = run({"skeleton", "store.py"});
  for (const ProcessResult* result : {&minimal, &standard, &configured}) {
    ASSERT_EQ(result->exit_code, 0) << describe(*result);
  }
  // Store has a private _reset that the two levels treat differently. Without this inequality, the
  // equality below would also hold if the detail level were ignored entirely.
  EXPECT_NE(minimal.out, standard.out);
  EXPECT_EQ(configured.out, minimal.out);
}

// A missing relative path fails with the OS error text, and an absolute path outside repo/ is
// refused. Both exit 1 and write nothing to stdout.
TEST_F(ConsoleOutput, SkeletonOfAFileThatCannotBeReadNamesIt) {
  // Inside the temporary folder but outside repo/, and never created.
  const std::string outside = dir_.path("gone/file.py").string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"py/missing_file.py",
       "Error: IO error: Failed to read py/missing_file.py: No such file or directory (os error "
       "2)\n"},
      {outside, "Error: IO error: Failed to read " + outside + ": leads outside the repository\n"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    const ProcessResult result = run({"skeleton", file});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
  }
}

// Each malformed invocation exits 2 with the serve usage line, prints nothing on stdout and
// creates no .tarn-wick folder. Refusal therefore has to come before any set-up. The "mcp"
// spelling gets the same usage line.
TEST_F(ConsoleOutput, ServeRefusesWhatItDoesNotUnderstand) {
  const std::vector<std::vector<std::string>> kRefused = {
      {"serve", "--repo"},
      {"serve", "--verbose"},
      {"mcp", "-r", "."},
      {"serve", repo().string(), "--json"},
  };
  for (const std::vector<std::string>& args : kRefused) {
    // The last argument differs in every case, so it serves as the label.
    SCOPED_TRACE(args.back());
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exit_code, 2) << describe(result);
    EXPECT_TRUE(result.err.ends_with("Usage: tarn-wick-mcp serve [<path>] [--repo <path>]\n"))
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick"));
  }
}

}  // namespace
}  // namespace tw::cli::console_test
