#include "tw/mcp/commands.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::cli {
namespace {

using testing::TempRepo;

TEST(IndexCommand, MissingRootCreatesNothing) {
  TempRepo parent;
  const std::string root = parent.path("missing").string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "index", "--repo", root};
  auto result = cmd_index({root, &args});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("Cannot read repository root"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(parent.path("missing")));
}

TEST(IndexCommand, IndexesAndWritesSection) {
  TempRepo repo{{"src/a.ts", "export function a() { return b(); }\n"},
                {"src/b.ts", "export function b() { return 1; }\n"}};
  const std::string root = repo.root().string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "index", "--repo", root};
  ASSERT_TRUE(cmd_index({root, &args}));
  EXPECT_TRUE(std::filesystem::exists(repo.path(".tarn-wick/index.db")));
  EXPECT_NE(repo.read("CLAUDE.md").find("<!-- tarn-wick:auto -->"), std::string::npos);
  // A second spelling of the root: EndToEnd.SecondSpellingOfTheRootRegistersNoSecondRepository.
}

TEST(BenchCommand, LeavesClaudeMdAlone) {
  TempRepo repo{{"main.py", "def f():\n    return 1\n"}};
  const std::string root = repo.root().string();
  const std::vector<std::string> args = {"tarn-wick-mcp", "bench", "--json"};
  ASSERT_TRUE(cmd_bench({root, &args}));
  EXPECT_FALSE(std::filesystem::exists(repo.path("CLAUDE.md")));
}

}  // namespace
}  // namespace tw::cli
