// `analyze` on fixture repositories: the golden suggestion, read back as configuration; the
// implicit index run; the empty index; names and paths with quotes, backslashes and control
// characters printed as valid TOML.
#include "tw/core/config.h"

#include "console_fixture.h"
#include "main/toml_text.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::cli::console_test {
namespace {

// Three files under src/api, src/shared and packages/web (three layers), two under src/db
// (none); three classes ending in "Service" with an interface "IUser", two ending in
// "Controller", one named exactly "Service"; a function "Main" and an exported function that
// everything imports and calls, which calls a chain of five that ranks above `fmt`, called by five.
void write_layered_repo(const testing::TempRepo& dir) {
  // fmt is imported by users.ts, the three packages/web files and main.ts, five files in all,
  // which is the "5 dependents" checked in the first test.
  dir.write("repo/src/api/users.ts",
            "import { log } from \"../shared/log\";\nimport { fmt } from \"../shared/fmt\";\n"
            "export interface IUser {\n  id: number;\n}\n\nexport class UserService {\n"
            "  get(): number {\n    return log() + fmt();\n  }\n}\n");
  // orders.ts and items.ts import only log, so log gains seven importers: the three src/api files,
  // the three packages/web files and main.ts.
  dir.write("repo/src/api/orders.ts",
            "import { log } from \"../shared/log\";\n"
            "export class OrderService {\n  run(): number {\n    return log();\n  }\n}\n");
  dir.write("repo/src/api/items.ts",
            "import { log } from \"../shared/log\";\n"
            "export class ItemService {\n  run(): number {\n    return log();\n  }\n}\n\n"
            "export class Service {}\n");
  // Each packages/web file reaches src/shared through ../../, making the third folder of three
  // files; a.ts, b.ts and c.ts differ only in the render_ suffix.
  for (const char* name : {"a", "b", "c"}) {
    dir.write(std::string("repo/packages/web/") + name + ".ts",
              std::string("import { log } from \"../../src/shared/log\";\n"
                          "import { fmt } from \"../../src/shared/fmt\";\n"
                          "export function render_") +
                  name + "(): number {\n  return log() + fmt();\n}\n");
  }
  // src/db gets only these two files and yields no layer, while the three-file folders do; its two
  // Controller classes give no convention either.
  dir.write("repo/src/db/users.ts", "export class UserController {}\n");
  dir.write("repo/src/db/orders.ts", "export class OrderController {}\n");
  // log calls step1, which steps.ts declares without being imported here.
  dir.write("repo/src/shared/log.ts", "export function log(): number {\n  return step1();\n}\n");
  dir.write("repo/src/shared/fmt.ts", "export function fmt(): number {\n  return 2;\n}\n");
  std::string steps;
  // For i = 1 the text is "function step1(): number { return step2(); }" and for i = 5 it returns
  // 1, so the chain runs step1 to step5.
  for (int i = 1; i <= 5; ++i) {
    steps += "function step" + std::to_string(i) + "(): number {\n  return " +
             (i < 5 ? "step" + std::to_string(i + 1) + "()" : std::string("1")) + ";\n}\n\n";
  }
  dir.write("repo/src/shared/steps.ts", steps);
  // main.ts sits directly under src, in no layer folder; it declares Main and is the fifth
  // importer of fmt and the seventh of log.
  dir.write("repo/src/main.ts",
            "import { log } from \"./shared/log\";\nimport { fmt } from \"./shared/fmt\";\n"
            "export function Main(): number {\n  return log() + fmt();\n}\n");
}

TEST_F(Console, AnalyzeSuggestsRulesThatReadBackAsConfiguration) {
  write_layered_repo(dir_);
  index();
  const ProcessResult result = run({"analyze"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(result.err, "");
  expect_golden("analyze_layered.out", result.out);

  // Reading the printed text back with the configuration parser shows the suggestion is valid TOML
  // whose comment lines are skipped.
  const ParsedConfig config = Config::parse_toml(result.out);
  // The message operand is evaluated only when the assertion fails, so front() is then called on a
  // non-empty list.
  ASSERT_TRUE(config.warnings.empty()) << config.warnings.front();
  const ProjectRules& rules = config.config.rules;
  ASSERT_EQ(rules.layers.size(), 3u);
  // Equal file counts: by name; a folder without a known role keeps its name, capitalised.
  EXPECT_EQ(rules.layers[0].name, "API");
  EXPECT_EQ(rules.layers[0].paths, std::vector<std::string>{"src/api/**"});
  EXPECT_EQ(rules.layers[1].name, "Shared");
  EXPECT_EQ(rules.layers[2].name, "Web");
  // Only the Service pattern is suggested: the class named exactly Service leaves \w+ nothing to
  // match, and the two Controller classes give no second convention.
  ASSERT_EQ(rules.conventions.size(), 1u);
  EXPECT_EQ(rules.conventions[0].pattern, "(?P<prefix>\\w+)Service");
  EXPECT_EQ(rules.conventions[0].implements, "I${prefix}Service");
  // Of the eight entry points only the last three are checked: the well-known name, then fmt with
  // five importing files, then the one with seven, matching log's importers.
  ASSERT_EQ(rules.entry_points.size(), 8u);
  EXPECT_EQ(rules.entry_points[5].description, "well-known name \"Main\"");
  EXPECT_EQ(rules.entry_points[6].symbol, "fmt::fmt");
  EXPECT_EQ(rules.entry_points[6].description, "exported, 5 dependents");
  EXPECT_EQ(rules.entry_points[7].description, "exported, 7 dependents");
}

TEST_F(Console, AnalyzeIndexesFirstWithoutAnIndex) {
  write_layered_repo(dir_);
  const ProcessResult result = run({"analyze"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db"));
  const std::string expected_start = "No index found. Indexing first...\n";
  // rfind from position 0 compares only at the start, so this checks that the output begins with
  // the notice.
  EXPECT_EQ(result.out.rfind(expected_start, 0), 0u) << result.out;
  const size_t report = result.out.find("Indexing complete:\n");
  const size_t suggestion = result.out.find("\n\n# Suggested rules (auto-detected by tarn-wick");
  ASSERT_NE(report, std::string::npos) << result.out;
  ASSERT_NE(suggestion, std::string::npos) << result.out;
  EXPECT_LT(report, suggestion);
  // The suggestion after the index report is the one an existing index gives.
  const ProcessResult again = run({"analyze"});
  // suggestion + 2 skips the two line feeds before the heading; the second run finds the index the
  // first one wrote, so its whole output is only the suggestion.
  EXPECT_EQ(result.out.substr(suggestion + 2), again.out);
}

TEST_F(Console, AnalyzeOfAnEmptyIndex) {
  index();
  const ProcessResult result = run({"analyze"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // With no files the layer list after "layers: " is empty, leaving the trailing space in the
  // description.
  EXPECT_EQ(result.out,
            "# Suggested rules (auto-detected by tarn-wick analyze)\n"
            "# Copy the following into your .tarn-wick.toml:\n\n[rules]\n"
            "description = \"Project with 0 layers: \"\n\n");
}

TEST_F(Console, AnalyzeOfAMissingRootCreatesNothing) {
  const ProcessResult result = run({"analyze", "--repo", (repo() / "nowhere").string()});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
  // The failure comes before any index folder is made, so the missing root stays missing.
  EXPECT_FALSE(fs::exists(repo() / "nowhere"));
}

TEST_F(Console, AnalyzeWritesValidTomlForAnyFolderName) {
  // A name with a control character is not indexed (and so never analysed).
  const std::string folder = "src/a\"b\\c d#e'f";
  for (const char* name : {"one", "two", "three"}) {
    dir_.write("repo/" + folder + "/" + name + ".py",
               std::string("def ") + name + "():\n    return 1\n");
  }
  index();
  const ProcessResult result = run({"analyze"});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  const ParsedConfig parsed = Config::parse_toml(result.out);
  ASSERT_TRUE(parsed.warnings.empty()) << parsed.warnings.front() << "\n" << result.out;
  const ProjectRules& rules = parsed.config.rules;
  ASSERT_EQ(rules.layers.size(), 1u);
  // Only the first letter is capitalised, a to A, and the parsed name equals the raw characters,
  // so the escaping round-trips.
  EXPECT_EQ(rules.layers[0].name, "A\"b\\c d#e'f");
  EXPECT_EQ(rules.layers[0].paths, std::vector<std::string>{folder + "/**"});
  EXPECT_EQ(rules.description, "Project with 1 layers: A\"b\\c d#e'f");
}

// toml_basic_string gives a quoted TOML string; toml_comment_text keeps tab, quote and backslash
// as they are but escapes line breaks and other control characters the same way.
TEST(TomlText, EscapesWhatTomlRequires) {
  struct Case {
    std::string text;
    std::string basic;
    std::string comment;
  };
  const Case cases[] = {
      {"plain é", "\"plain é\"", "plain é"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"t\tn\nr\rb\bf\f", "\"t\\tn\\nr\\rb\\bf\\f\"", "t\tn\\nr\\rb\\bf\\f"},
      {std::string("nul\0x", 5) + "\x1b\x7f", "\"nul\\u0000x\\u001B\\u007F\"",
       "nul\\u0000x\\u001B\\u007F"},
      {"bad\xff", "\"bad\xef\xbf\xbd\"", "bad\xef\xbf\xbd"},
      {"csi \xc2\x9b"
       "2J",
       "\"csi \\u009B2J\"", "csi \\u009B2J"},
  };
  for (const Case& c : cases) {
    // The raw text is printed with any failure so the cases can be told apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toml_basic_string(c.text), c.basic);
    EXPECT_EQ(toml_comment_text(c.text), c.comment);
  }
}

}  // namespace
}  // namespace tw::cli::console_test
