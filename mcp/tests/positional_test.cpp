// Positional arguments on the command line of the built executable: flags and option values
// standing before them are not taken for them.
#include "console_fixture.h"
#include <gtest/gtest.h>

namespace tw::cli::console_test {
namespace {

TEST_F(Console, FlagsBeforeTheFileAreNotTheFile) {
  dir_.write("repo/src/app.py", "def visible():\n    return 1\n");
  const std::vector<std::string> plain = {"skeleton", "src/app.py", "--detail", "minimal"};
  const ProcessResult expected = run(plain);
  ASSERT_EQ(expected.exit_code, 0) << describe(expected);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"skeleton", "--detail", "minimal", "src/app.py"},
           {"skeleton", "--detail", "minimal", "--repo", repo().string(), "src/app.py"},
           {"skeleton", "--repo", repo().string(), "--detail", "minimal", "src/app.py"}}) {
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, expected.out);
  }
  // Only flags after the command: the file is missing.
  const ProcessResult usage = run({"skeleton", "--detail", "minimal"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.err,
            "Usage: tarn-wick-mcp skeleton <file> [--detail minimal|standard|detailed|semantic] "
            "[--repo <path>]\n");
}

}  // namespace
}  // namespace tw::cli::console_test
