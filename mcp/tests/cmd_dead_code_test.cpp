// `dead-code` on fixture repositories: golden reports with and without exported symbols, the row
// cap with its "more" line, and the missing index.
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::cli::console_test {
namespace {

// A private Python function of `lines` lines in all (its "def" line included).
std::string private_function(const std::string& name, int lines) {
  std::string text = "def _" + name + "():\n";
  for (int i = 1; i < lines; ++i) text += "    v = " + std::to_string(i) + "\n";
  return text + "\n\n";
}

TEST_F(Console, DeadCodeReports) {
  // Imports are unreferenced too, and never listed; sizes of 51, 21 and 3 lines take each colour.
  dir_.write("repo/src/app.py", "import os\nimport sys\n\n\ndef main():\n    return _used()\n\n\n" +
                                    private_function("used", 2) + private_function("huge", 51) +
                                    private_function("middle", 21) + private_function("small", 3));
  dir_.write("repo/tests/test_app.py", "def _test_only():\n    return 1\n");
  index();
  for (const auto& [golden, flag] : {std::pair{"dead_code.out", ""},
                                     std::pair{"dead_code_exported.out", "--include-exported"}}) {
    SCOPED_TRACE(golden);
    std::vector<std::string> args = {"dead-code", "--repo", repo().string()};
    if (*flag != '\0') args.emplace_back(flag);
    const ProcessResult result = run(args);
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    expect_golden(golden, masked(result.out));
  }
}

TEST_F(Console, DeadCodeShowsThirtyRowsAndTheRest) {
  std::string text;
  for (int i = 0; i < 33; ++i) text += private_function("f" + std::to_string(100 + i), 2);
  dir_.write("repo/many.py", text);
  index();
  const ProcessResult result = run({"dead-code", "--repo", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  expect_golden("dead_code_many.out", masked(result.out));
}

TEST_F(Console, DeadCodeWithoutAnIndexFails) {
  const ProcessResult result = run({"dead-code", "--repo", repo().string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: No index found. Run 'tarn-wick-mcp index' first.\n");
}

}  // namespace
}  // namespace tw::cli::console_test
