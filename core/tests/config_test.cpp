#include "tw/core/config.h"

#include "tw/core/log.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tw {
namespace {

using testing::TempRepo;

constexpr std::string_view kParseWarning =
    " WARN tarn_wick_core::config: Failed to parse .tarn-wick.toml: ";

// Loads `text` as the configuration file of a fresh repository; returns the config and log lines.
std::pair<Config, std::vector<std::string>> load_text(std::string_view text) {
  TempRepo repo{{".tarn-wick.toml", text}};
  log::ScopedCapture capture;
  Config config = Config::load(repo.root());
  return {config, capture.lines()};
}

TEST(ConfigLoad, MissingAndEmptyFilesGiveDefaultsSilently) {
  TempRepo repo;
  log::ScopedCapture capture;
  EXPECT_EQ(Config::load(repo.root()), Config::defaults());
  EXPECT_TRUE(capture.lines().empty());

  auto [config, lines] = load_text("");
  EXPECT_EQ(config, Config::defaults());
  EXPECT_TRUE(lines.empty());
}

TEST(ConfigLoad, DefaultsMatchTheDocumentedValues) {
  const Config config = Config::defaults();
  EXPECT_EQ(config.max_context_tokens, 8000u);
  EXPECT_EQ(config.skeleton_detail, SkeletonDetail::Standard);
  ASSERT_EQ(config.ignore_patterns.size(), 30u);
  EXPECT_EQ(config.ignore_patterns.front(), "node_modules");
  EXPECT_EQ(config.ignore_patterns.back(), "*.map");
  EXPECT_EQ(config.data_dir, ".tarn-wick");
  EXPECT_EQ(config.transport, "line");
  EXPECT_EQ(config.max_file_size, 1048576u);
  EXPECT_EQ(config.max_files, 0u);
  EXPECT_DOUBLE_EQ(config.pagerank_damping, 0.85);
  EXPECT_EQ(config.pagerank_iterations, 20u);
  EXPECT_EQ(config.max_pivots, 5u);
}

TEST(ConfigLoad, ValuesAreReadAndListsReplaceDefaults) {
  auto [config, lines] = load_text(R"(
max_context_tokens = 12000
skeleton_detail = "semantic"
ignore_patterns = []
data_dir = "data"
transport = "content-length"
auto_index = false
watch = false
max_files = 7
filter_secrets = false
priority_paths = ["src"]
pagerank_damping = 1
Max_Files = 99
unknown_key = "ignored"
)");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(config.max_context_tokens, 12000u);
  EXPECT_EQ(config.skeleton_detail, SkeletonDetail::Semantic);
  EXPECT_TRUE(config.ignore_patterns.empty());
  EXPECT_EQ(config.data_dir, "data");
  EXPECT_EQ(config.transport, "content-length");
  EXPECT_FALSE(config.auto_index);
  EXPECT_FALSE(config.watch);
  EXPECT_EQ(config.max_files, 7u);
  EXPECT_FALSE(config.filter_secrets);
  EXPECT_EQ(config.priority_paths, std::vector<std::string>{"src"});
  EXPECT_DOUBLE_EQ(config.pagerank_damping, 1.0);
}

// A key the file sets is known as set, even at its default value; a file that fails to parse
// sets none.
TEST(ConfigLoad, KeysTheFileSets) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"", {}},
      {"max_context_tokens = 8000\n", {"max_context_tokens"}},
      {"watch = false\nskeleton_detail = \"minimal\"\nunknown = 1\n", {"skeleton_detail", "watch"}},
      {"max_context_tokens = 0\n", {"max_context_tokens"}},
      {"max_context_tokens = 2000\nwatch = \"yes\"\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Config config = load_text(c.text).first;
    EXPECT_EQ(config.keys_set, c.keys);
    for (const std::string_view key : {"max_context_tokens", "skeleton_detail", "watch"}) {
      EXPECT_EQ(config.sets(key), std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end());
    }
  }
}

// Any reading failure discards the whole file: every key falls back, with one warning that
// carries the reader's message.
TEST(ConfigLoad, AnyParseFailureFallsBackWhole) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  const Case cases[] = {
      {"max_context_tokens = 100\nmax_files = -1\n", "invalid value: integer `-1`, expected u64"},
      {"max_context_tokens = 100\nskeleton_detail = \"full\"\n", "unknown variant `full`"},
      {"max_context_tokens = 100\nwatch = \"yes\"\n", "invalid type: string \"yes\""},
      {"max_context_tokens = 100\n[[rules.layers]]\nname = \"api\"\n", "missing field `paths`"},
      {"max_context_tokens = 100\n[[rules.bindings]]\nname = \"b\"\nsource_layer = \"a\"\n"
       "target_layer = \"b\"\npattern = \"x\"\n",
       "missing field `target_fqn`"},
      {"max_context_tokens = 100\n[[rules.conventions]]\npatern = \"x\"\n",
       "missing field `pattern`"},
      {"max_context_tokens = 100\n[rules]\nlayers = [[\"api\"]]\n",
       "invalid length 1, expected struct Layer with 4 elements"},
      {"max_context_tokens = 100\nrules = 5\n", "expected struct ProjectRules"},
      {"max_context_tokens = = 100\n", "TOML parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [config, lines] = load_text(c.text);
    EXPECT_EQ(config, Config::defaults());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(kParseWarning, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message_part), std::string::npos) << lines[0];
  }
}

// "a.a.a..." with `parts` parts, each written `part`.
std::string dotted(size_t parts, std::string_view part = "a") {
  std::string key(part);
  for (size_t i = 1; i < parts; ++i) key.append(".").append(part);
  return key;
}

// `levels` inline tables, one inside the other, each under a key of `parts` parts.
std::string nested_tables(size_t levels, size_t parts) {
  std::string text = "k = ";
  for (size_t i = 0; i < levels; ++i) text += "{" + dotted(parts) + " = ";
  text += "1";
  return text + std::string(levels, '}') + "\n";
}

// The TOML reader recurses once per part of a dotted key: a deep one used to overflow the stack.
TEST(Regression, DeeplyDottedKeysFallBackWithOneWarning) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"[" + dotted(40000) + "]\n", "a key of more than 128 parts at line 1"},
      {"max_files = 3\n" + dotted(100000) + " = 1\n", "a key of more than 128 parts at line 2"},
      {"[[" + dotted(40000) + "]]\n", "a key of more than 128 parts at line 1"},
      {"max_files = 3\n" + dotted(129) + " = 1\n", "a key of more than 128 parts at line 2"},
      {"x = { " + dotted(129, "\"q.q\"") + " = 1 }\n", "a key of more than 128 parts at line 1"},
      {"[" + dotted(100) + "]\n" + nested_tables(5, 100),
       "tables and arrays nested more than 512 deep at line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto [config, lines] = load_text(c.text);
    EXPECT_EQ(config, Config::defaults());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(kParseWarning) + "TOML parse error: " + c.message);
  }
}

// Keys at the bounds, and dots and brackets inside strings and comments, load as written.
TEST(ConfigLoad, LongKeysWithinTheBoundsAndQuotedDotsLoad) {
  const std::string dots(5000, '.');
  const std::string texts[] = {
      dotted(128) + " = 1\n",
      "[" + dotted(127) + "]\n" + nested_tables(3, 128),
      "[[" + dotted(128) + "]]\n",
      "# " + dots + "\n",
      "description = \"" + dots + "\\\"[" + dots + "\"\n",
      "description = '" + dots + "'\n",
      "description = \"\"\"\n[" + dotted(200) + "]\n\"\"\"\"\n",
      "description = '''\n" + dots + "\n'''\n",
      "x = [[1.5, 2.5], [{a.b = 3}]]\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    auto [config, lines] = load_text("max_files = 7\n[stuff]\n" + text);
    EXPECT_EQ(config.max_files, 7u);
    EXPECT_TRUE(lines.empty()) << lines[0];
  }
}

TEST(ConfigLoad, UnreadableFileWarnsAndGivesDefaults) {
  TempRepo repo;
  std::filesystem::create_directories(repo.path(".tarn-wick.toml"));
  log::ScopedCapture capture;
  EXPECT_EQ(Config::load(repo.root()), Config::defaults());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0],
            " WARN tarn_wick_core::config: Failed to read .tarn-wick.toml: Is a directory (os "
            "error 21)");

  auto [config, lines] = load_text("data_dir = \"\xff\"\n");
  EXPECT_EQ(config, Config::defaults());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Failed to read .tarn-wick.toml: stream did not contain valid UTF-8"),
            std::string::npos);
}

TEST(ConfigValidate, ClampsWithOneWarningEach) {
  struct Case {
    const char* text;
    const char* warning;  // empty: no warning
  };
  const Case cases[] = {
      {"max_context_tokens = 0", "max_context_tokens=0 is out of range (1..=200000), clamping"},
      {"max_context_tokens = 200001",
       "max_context_tokens=200001 is out of range (1..=200000), clamping"},
      {"pagerank_damping = 1.5", "pagerank_damping=1.5 is out of range (0.0..=1.0), clamping"},
      {"pagerank_damping = nan", "pagerank_damping=NaN is out of range (0.0..=1.0), clamping"},
      {"pagerank_iterations = 0", "pagerank_iterations=0 is out of range (1..=1000), clamping"},
      {"pivot_budget_ratio = 0.7\nadjacent_budget_ratio = 0.5",
       "pivot_budget_ratio (0.7) + adjacent_budget_ratio (0.5) = 1.2 exceeds 1.0, scaling down "
       "proportionally"},
      {"pivot_budget_ratio = 0.5\nadjacent_budget_ratio = 0.5", ""},
      {"max_pivots = 51", "max_pivots=51 is out of range (1..=50), clamping"},
      {"watch_debounce_ms = 99", "watch_debounce_ms=99 is out of range (100..=60000), clamping"},
      {"watch_debounce_ms = 100", ""},
      {"watch_debounce_ms = 60000", ""},
      {"max_file_size = 1023", "max_file_size=1023 is out of range (1024..=100000000), clamping"},
      {"max_file_size = 0", "max_file_size=0 is out of range (1024..=100000000), clamping"},
      {"max_file_size = 1024", ""},
      {"max_file_size = 100000000", ""},
      {"max_files = 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [config, lines] = load_text(c.text);
    if (c.warning[0] == '\0') {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(" WARN tarn_wick_core::config: ") + c.warning);
  }
}

TEST(ConfigValidate, ClampedValues) {
  EXPECT_EQ(load_text("max_context_tokens = 0").first.max_context_tokens, 1u);
  EXPECT_EQ(load_text("max_pivots = 900").first.max_pivots, 50u);
  EXPECT_EQ(load_text("watch_debounce_ms = 99").first.watch_debounce_ms, 100u);
  EXPECT_EQ(load_text("max_file_size = 0").first.max_file_size, 1024u);
  EXPECT_EQ(load_text("max_file_size = 200000000").first.max_file_size, 100000000u);
  EXPECT_DOUBLE_EQ(load_text("pagerank_damping = -0.5").first.pagerank_damping, 0.0);
  // A NaN damping would poison every PageRank score: it falls back to the default.
  EXPECT_DOUBLE_EQ(load_text("pagerank_damping = nan").first.pagerank_damping, 0.85);
  const Config scaled = load_text("pivot_budget_ratio = 0.7\nadjacent_budget_ratio = 0.5").first;
  EXPECT_DOUBLE_EQ(scaled.pivot_budget_ratio, 0.7 / 1.2);
  EXPECT_DOUBLE_EQ(scaled.adjacent_budget_ratio, 0.5 / 1.2);
}

TEST(ConfigRules, TableAndPositionalForms) {
  auto [config, lines] = load_text(R"toml(
[rules]
description = "arch"

[[rules.layers]]
name = "api"
paths = ["src/api/**"]
descripton = "misspelt optional key is ignored"

[[rules.bindings]]
name = "route"
source_layer = "web"
target_layer = "api"
pattern = "fetch\\('([^']+)'\\)"
target_fqn = "routes::$1"

[[rules.conventions]]
pattern = "*Service"
implements = "Service"

[[rules.entry_points]]
symbol = "main"
)toml");
  EXPECT_TRUE(lines.empty());
  const ProjectRules& rules = config.rules;
  EXPECT_EQ(rules.description, "arch");
  ASSERT_EQ(rules.layers.size(), 1u);
  EXPECT_EQ(rules.layers[0].paths, std::vector<std::string>{"src/api/**"});
  EXPECT_EQ(rules.layers[0].description, std::nullopt);
  ASSERT_EQ(rules.bindings.size(), 1u);
  EXPECT_EQ(rules.bindings[0].edge_kind, "calls");
  EXPECT_EQ(rules.bindings[0].target_fqn, "routes::$1");
  ASSERT_EQ(rules.conventions.size(), 1u);
  EXPECT_EQ(rules.conventions[0].implements, "Service");
  ASSERT_EQ(rules.entry_points.size(), 1u);
  EXPECT_EQ(rules.entry_points[0].symbol, "main");

  auto positional = load_text(
      "rules = [\"d\", [[\"api\", [\"src/**\"], [], \"desc\"]], "
      "[[\"b\", \"s\", \"t\", \"p\", \"x\", \"imports\", \"why\"]]]\n");
  EXPECT_TRUE(positional.second.empty());
  EXPECT_EQ(positional.first.rules.layers.at(0).description, "desc");
  EXPECT_EQ(positional.first.rules.bindings.at(0).edge_kind, "imports");
  EXPECT_TRUE(positional.first.rules.conventions.empty());
}

TEST(ConfigTemplate, ExactTextAndLoadsAsWritten) {
  const std::string text = Config::generate_default_config();
  EXPECT_EQ(text.rfind("# TarnWick Configuration\n# Place this file", 0), 0u);
  EXPECT_NE(text.find("ignore_patterns = [\n    \"node_modules\",\n"), std::string::npos);
  EXPECT_NE(text.find("    \"venv\",\n    \".next\",\n    \".nuxt\",\n    \"coverage\",\n    "
                      "\"*.log\",\n    \"*.min.js\",\n    \"*.map\",\n]\n"),
            std::string::npos);
  EXPECT_NE(text.find("# Capsule budget ratios (must sum to \xe2\x89\xa4"
                      "1.0)\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 15), "max_pivots = 5\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 66);

  auto [config, lines] = load_text(text);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(config.ignore_patterns.size(), 19u);
  EXPECT_EQ(config.depriority_paths, (std::vector<std::string>{"generated", "vendor", "fixtures"}));
  EXPECT_EQ(config.max_file_size, 1048576u);
}

}  // namespace
}  // namespace tw
