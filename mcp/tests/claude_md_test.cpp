#include "tw/mcp/claude_md.h"

#include "tw/mcp/commands.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::cli {
namespace {

using testing::TempRepo;

TEST(ClaudeSection, OptionalBlocksFollowTheRules) {
  const std::string empty = claude_section(ProjectRules{});
  EXPECT_EQ(empty.rfind("<!-- tarn-wick:auto -->\n## Code Intelligence (TarnWick MCP)\n\n", 0), 0u);
  EXPECT_EQ(empty.find("**Project:**"), std::string::npos);
  EXPECT_EQ(empty.find("### Architecture Layers"), std::string::npos);
  EXPECT_TRUE(empty.ends_with("manually tracing imports.\n<!-- /tarn-wick:auto -->"));

  ProjectRules rules;
  rules.description = "Shop";
  rules.layers = {{"api", {"src/api/**", "lib/**"}, {}, "HTTP"}, {"db", {"db/**"}, {}, {}}};
  rules.entry_points = {{"main", "api", "start"}, {"init", {}, {}}};
  const std::string section = claude_section(rules);
  EXPECT_NE(section.find("**Project:** Shop\n\n"), std::string::npos);
  EXPECT_NE(section.find("| api | `src/api/**, lib/**` | HTTP |\n| db | `db/**` |  |\n\n"),
            std::string::npos);
  EXPECT_EQ(section.find("### Cross-Layer Calls"), std::string::npos);
  // A bar or a line break from the rules file stays inside its cell.
  rules.layers = {{"a|b", {"x|y/**"}, {}, "one\ntwo | three"}};
  EXPECT_NE(claude_section(rules).find("| a\\|b | `x\\|y/**` | one two \\| three |\n"),
            std::string::npos);
  rules.layers = {{"api", {"src/api/**", "lib/**"}, {}, "HTTP"}, {"db", {"db/**"}, {}, {}}};
  EXPECT_NE(section.find("- `main` (api) \xe2\x80\x94 start\n- `init` \xe2\x80\x94 \n\n"),
            std::string::npos);

  rules.bindings = {{"route", "web", "api", "fetch\\(", "x", "calls", std::nullopt}};
  EXPECT_NE(claude_section(rules).find("- **route**: `fetch\\(` \xe2\x86\x92 route\n"),
            std::string::npos);
}

TEST(ClaudeSection, PlacementKeepsUserTextByteForByte) {
  const std::string s = "<!-- tarn-wick:auto -->\nNEW\n<!-- /tarn-wick:auto -->";
  struct Case {
    std::string existing;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"# Title\nbody\n", "# Title\n\n" + s + "\n\nbody\n"},
      {"plain\n", "\n" + s + "\n\nplain\n"},
      {"", "\n" + s + "\n\n"},
      {"#no line end", "\n" + s + "\n\n#no line end"},
      {"a\n<!-- tarn-wick:auto -->old<!-- /tarn-wick:auto -->\nz", "a\n" + s + "\nz"},
      {"a<!-- tarn-wick:auto -->unterminated", std::nullopt},
      {"<!-- /tarn-wick:auto -->x<!-- tarn-wick:auto -->old<!-- /tarn-wick:auto -->y",
       "<!-- /tarn-wick:auto -->x" + s + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    auto placed = place_claude_section(c.existing, s);
    ASSERT_EQ(placed.has_value(), c.expected.has_value());
    if (placed) {
      EXPECT_EQ(placed->text, *c.expected);
    }
  }
}

TEST(InitCommand, CreatesTemplateSectionAndFolderOnce) {
  TempRepo repo;
  const std::vector<std::string> args = {"tarn-wick-mcp", "init"};
  ASSERT_TRUE(cmd_init({repo.root().string(), &args}));
  EXPECT_EQ(repo.read(".tarn-wick.toml"), Config::generate_default_config());
  EXPECT_EQ(repo.read("CLAUDE.md"), claude_section(ProjectRules{}) + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(repo.path(".tarn-wick")));
  EXPECT_FALSE(std::filesystem::exists(repo.path(".gitignore")));

  repo.write("CLAUDE.md", "mine");
  ASSERT_TRUE(cmd_init({repo.root().string(), &args}));
  EXPECT_EQ(repo.read("CLAUDE.md"), "mine");
}

TEST(InitCommand, GitignoreGetsTheBlockOnlyOnce) {
  TempRepo repo{{".gitignore", "node_modules/\n"}};
  const std::vector<std::string> args = {"tarn-wick-mcp", "init"};
  ASSERT_TRUE(cmd_init({repo.root().string(), &args}));
  EXPECT_EQ(repo.read(".gitignore"), "node_modules/\n\n# TarnWick data\n.tarn-wick/\n");

  TempRepo mentioned{{".gitignore", "foo/.tarn-wick/bar\n"}};
  ASSERT_TRUE(cmd_init({mentioned.root().string(), &args}));
  EXPECT_EQ(mentioned.read(".gitignore"), "foo/.tarn-wick/bar\n");
}

}  // namespace
}  // namespace tw::cli
