// `status`, `stats` and `gain` on fixture repositories: golden reports, the missing index, and
// the orders that ties leave open.
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::cli::console_test {
namespace {

// A Python function of `lines` lines in all (its "def" line included).
std::string python_function(const std::string& name, int lines) {
  // The function is the def line followed by lines-1 assignments. For example, lines=3 gives
  // "def", then "v1 = 1" and "v2 = 2".
  std::string text = "def " + name + "():\n";
  for (int i = 1; i < lines; ++i)
    text += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text;
}

// Eight files in six languages, one of them a test file; one function of 51 lines and one of 50.
void write_mixed_repo(const testing::TempRepo& dir) {
  // big and fifty differ in length by exactly one line. util.py and tests/test_app.py import from
  // app, which gives the reports calls that cross files.
  dir.write("repo/src/app.py",
            "def helper():\n    return 1\n\n\ndef main():\n    return helper()\n\n\n" +
                python_function("big", 51) + "\n\n" + python_function("fifty", 50));
  dir.write("repo/src/util.py",
            "from app import helper\n\n\ndef twice():\n    return helper() * 2\n");
  dir.write("repo/tests/test_app.py",
            "from app import main\n\n\ndef test_main():\n    assert main() == 1\n");
  dir.write("repo/src/box.ts",
            "export function hello(): number {\n  return 1;\n}\n\nexport class Box {\n  open(): "
            "number {\n"
            "    return hello();\n  }\n}\n");
  dir.write("repo/src/lib.rs", "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n");
  dir.write("repo/src/main.go", "package main\n\nfunc Run() int {\n\treturn 1\n}\n");
  dir.write("repo/src/Model.java", "public class Model {\n  public int size() { return 1; }\n}\n");
  dir.write("repo/src/calc.c", "int square(int x) {\n  return x * x;\n}\n");
}

TEST_F(Console, MissingIndexIsReportedAndNothingIsCreated) {
  // Each report command without an index succeeds with a hint, writes nothing to stderr, and
  // creates no data folder.
  for (const char* command : {"status", "stats", "gain"}) {
    SCOPED_TRACE(command);
    const ProcessResult result = run({command});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, "No index found. Run 'tarn-wick-mcp index' first.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick"));
  }
  // A root that does not exist is an error that names it.
  const ProcessResult missing = run({"status", "--repo", (repo() / "nowhere").string()});
  EXPECT_EQ(missing.exit_code, 1) << describe(missing);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(masked(missing.err),
            "Error: Index error: Cannot read repository root <DIR>/repo/nowhere: No such file or "
            "directory (os error 2)\n");
}

TEST_F(Console, ReportsOfAMixedRepository) {
  write_mixed_repo(dir_);
  index();
  for (const char* command : {"status", "stats", "gain"}) {
    SCOPED_TRACE(command);
    // The repository is given explicitly here. Masked output goes to a golden file named after the
    // command.
    const ProcessResult result = run({command, "--repo", repo().string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    expect_golden(std::string(command) + "_mixed.out", masked(result.out));
  }
}

TEST_F(Console, ReportsOfAnEmptyIndex) {
  // The index is built with no source files written, so every report shows empty counts.
  index();
  for (const char* command : {"status", "stats", "gain"}) {
    SCOPED_TRACE(command);
    const ProcessResult result = run({command});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    expect_golden(std::string(command) + "_empty.out", masked(result.out));
  }
}

TEST_F(Console, GainOfAThousandLines) {
  std::string source;
  for (int i = 0; i < 1000; ++i)
    source += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  dir_.write("repo/values.py", source);
  index();
  const ProcessResult result = run({"gain"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // The raw count is 4000 tokens for 1000 lines. The capsule estimate is 420 tokens, so the saving
  // is 4000 - 420 = 3580.
  EXPECT_NE(result.out.find("│   Raw codebase:         4000 tokens (1000 lines)\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("│   After TarnWick:        420 tokens\n"), std::string::npos);
  EXPECT_NE(result.out.find("│   Saved:                 3580 tokens\n"), std::string::npos);
}

TEST_F(Console, DamagedIndexFailsWithTheStorageError) {
  index();
  fs::remove(repo() / ".tarn-wick/index.db");
  // A folder now stands where the database file should be. The only check is that stats fails with
  // a message starting with "Error: ".
  fs::create_directories(repo() / ".tarn-wick/index.db");
  const ProcessResult result = run({"stats"});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
}

// The report commands only read: a damaged index is reported with its name and the command that
// rebuilds it, and left where it is for `index` to deal with.
TEST_F(Console, DamagedIndexIsReportedAndLeftAsItIs) {
  index();
  const fs::path db = repo() / ".tarn-wick/index.db";
  dir_.write("repo/.tarn-wick/index.db", "these bytes are no database");
  // Every read-only command fails in the same way on a file that is not a database. The file keeps
  // its bytes, and no .corrupt copy is made.
  for (const char* command : {"status", "stats", "hot-spots", "dead-code", "search"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command};
    if (std::string(command) == "search") args.push_back("helper");
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(masked(result.err),
              "Error: Index database <DIR>/repo/.tarn-wick/index.db is damaged; run "
              "'tarn-wick-mcp index' to rebuild it\n\nCaused by:\n    file is not a database\n");
    EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), "these bytes are no database");
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick/index.db.corrupt"));
  }
  // `index` rebuilds it.
  index();
  const ProcessResult status = run({"status"});
  EXPECT_EQ(status.exit_code, 0) << describe(status);
  EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db.corrupt"));
}

}  // namespace
}  // namespace tw::cli::console_test
