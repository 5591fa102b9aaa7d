/*
 * Checks how the configuration loader reads a repository's settings file. It covers defaults for
 * missing or empty files, per-key fallback for bad values, skipping broken lines up to a bound,
 * warnings for unknown keys, depth limits on dotted keys and nested tables, range clamping, both
 * forms of the rules section, and the generated template. Each case writes its text into a fresh
 * temporary repository through load_text, which captures log lines while Config::load runs. A case
 * can therefore assert both the resulting Config and the exact warnings. Warnings are compared as
 * whole lines or by fragments, where the parser adds detail that the test does not pin.
 */
#include "tw/core/config.h"

#include "tw/core/log.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tw {
namespace {

using testing::TempRepo;

// Prefix of the warning logged when the file fails to parse as a whole. Tests append the parser's
// message and compare either the full line or its start.
constexpr std::string_view kParseWarning =
    " WARN tarn_wick_core::config: Failed to parse .tarn-wick.toml: ";

// Loads `text` as the configuration file of a fresh repository; returns the config and log lines.
std::pair<Config, std::vector<std::string>> load_text(std::string_view text) {
  // The repository lives only for this call; the Config is returned by value, so it outlives the
  // temporary folder.
  TempRepo repo{{".tarn-wick.toml", text}};
  // The capture must exist before load runs, so that every warning logged while reading is
  // collected.
  log::ScopedCapture capture;
  Config config = Config::load(repo.root());
  // lines() is read here, before capture and repo are destroyed at the end of the call.
  return {config, capture.lines()};
}

// The two halves cover both paths: no file at all in the first repository, and a file of zero
// bytes through load_text.
TEST(ConfigLoad, MissingAndEmptyFilesGiveDefaultsSilently) {
  TempRepo repo;
  log::ScopedCapture capture;
  EXPECT_EQ(Config::load(repo.root()), Config::defaults());
  EXPECT_TRUE(capture.lines().empty());

  auto [config, lines] = load_text("");
  EXPECT_EQ(config, Config::defaults());
  EXPECT_TRUE(lines.empty());
}

// Pins each default field; ignore_patterns is checked by its size and its two ends.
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

// A present but empty array replaces the default list rather than merging with it, and an integer
// 1 is accepted for the floating-point damping.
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

// A key the file sets is known as set, even at its default value; a key whose value is bad is
// not, and a file that fails to parse sets none.
TEST(ConfigLoad, KeysTheFileSets) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  // keys_set does not follow file order: watch is written before skeleton_detail yet listed after
  // it. A key at its default (8000) still counts, and so does max_context_tokens = 0, even though
  // validation later clamps it. An unknown key does not count, and neither does watch = "yes",
  // whose type is wrong.
  const Case cases[] = {
      {"", {}},
      {"max_context_tokens = 8000\n", {"max_context_tokens"}},
      {"watch = false\nskeleton_detail = \"minimal\"\nunknown = 1\n", {"skeleton_detail", "watch"}},
      {"max_context_tokens = 0\n", {"max_context_tokens"}},
      {"max_context_tokens = 2000\nwatch = \"yes\"\n", {"max_context_tokens"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Config config = load_text(c.text).first;
    EXPECT_EQ(config.keys_set, c.keys);
    // sets(key) must agree with membership in keys_set for each probed key, including keys absent
    // from the file.
    for (const std::string_view key : {"max_context_tokens", "skeleton_detail", "watch"}) {
      EXPECT_EQ(config.sets(key), std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end());
    }
  }
}

// The settings every row below starts from: whatever else the file gets wrong, these stay.
constexpr std::string_view kSoundLines =
    "max_context_tokens = 100\n"
    "ignore_patterns = [\"private\", \"*.secret\"]\n";

// The Config expected when only kSoundLines loads: defaults everywhere except the two sound keys,
// with keys_set in the order load produces.
Config with_sound_lines() {
  // Config{} carries the default values (ABadIgnoreListTakesTheDefaultListAlone compares it with a
  // loaded file), so only the fields set below differ.
  Config config;
  config.max_context_tokens = 100;
  config.ignore_patterns = {"private", "*.secret"};
  config.keys_set = {"max_context_tokens", "ignore_patterns"};
  return config;
}

// One bad value, or one line of broken syntax, costs only its own key: the other keys keep the
// file's values, and one warning names the key or line and what was wrong.
TEST(ConfigLoad, OneBadEntryKeepsEveryOtherKey) {
  struct Case {
    const char* text;  // after kSoundLines, so that it starts at line 3
    std::vector<std::string> warning_parts;
  };
  // kSoundLines fills the first two lines, so each entry starts on the third line. Columns point
  // at the value: in "max_files = -1", column 13 is the minus sign, and in "watch = \"yes\""
  // column 9 is the opening quote. A bad layer, binding or convention is reported under `rules`,
  // and the expected Config keeps default rules, so one bad entry costs the whole rules section.
  const Case cases[] = {
      {"max_files = -1\n",
       {"Invalid value for `max_files` in .tarn-wick.toml, using its default: invalid value: "
        "integer `-1`, expected u64 at line 3 column 13"}},
      {"max_file_size = \"huge\"\n",
       {"Invalid value for `max_file_size` in .tarn-wick.toml, using its default: invalid type: "
        "string \"huge\", expected u64 at line 3 column 17"}},
      {"skeleton_detail = \"full\"\n",
       {"Invalid value for `skeleton_detail`", "unknown variant `full`"}},
      {"watch = \"yes\"\n",
       {"Invalid value for `watch` in .tarn-wick.toml, using its default: invalid type: string "
        "\"yes\", expected a boolean at line 3 column 9"}},
      {"priority_paths = [\"src\", 5]\n", {"Invalid value for `priority_paths`", "integer `5`"}},
      {"[[rules.layers]]\nname = \"api\"\n",
       {"Invalid value for `rules`", "missing field `paths` at line 3"}},
      {"[[rules.bindings]]\nname = \"b\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
       "pattern = \"x\"\n",
       {"Invalid value for `rules`", "missing field `target_fqn`"}},
      {"[[rules.conventions]]\npatern = \"x\"\n",
       {"Invalid value for `rules`", "missing field `pattern`"}},
      {"[rules]\nlayers = [[\"api\"]]\n",
       {"Invalid value for `rules`", "invalid length 1, expected struct Layer with 4 elements"}},
      {"rules = 5\n", {"Invalid value for `rules`", "expected struct ProjectRules"}},
      // Broken syntax: the line is left out and the rest read again.
      {"watch = maybe\n",
       {"Failed to parse .tarn-wick.toml: TOML parse error at line 3, column 9: ",
        "; line 3 left out"}},
      {"max_files = = 100\n", {"TOML parse error at line 3", "; line 3 left out"}},
      {"max_files = 5\nmax_files = 6\n", {"TOML parse error at line 4", "; line 4 left out"}},
      // An array left open at the end: its first line goes.
      {"priority_paths = [\"src\",\n", {"TOML parse error", "; line 3 left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The sound lines are prepended so that each case proves they survive the bad entry after
    // them.
    auto [config, lines] = load_text(std::string(kSoundLines) + c.text);
    Config expected = with_sound_lines();
    // The duplicate-key case is the only one whose first appended line is valid. Its first
    // max_files = 5 loads and the repeat on the next line is dropped, so 5 stays and max_files
    // joins keys_set after the two sound keys.
    if (std::string_view(c.text).starts_with("max_files = 5")) {
      expected.max_files = 5;
      expected.keys_set.emplace_back("max_files");
    }
    EXPECT_EQ(config, expected);
    // Exactly one warning per case: a skipped line or a bad value yields a single message.
    ASSERT_EQ(lines.size(), 1u) << lines[0];
    // rfind(prefix, 0) == 0 is a starts-with test, since the search may only begin at position 0.
    EXPECT_EQ(lines[0].rfind(" WARN tarn_wick_core::config: ", 0), 0u) << lines[0];
    // Parts are substrings, so the parser's wording between them need not match.
    for (const std::string& part : c.warning_parts) {
      EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    }
  }
}

// A bad ignore_patterns takes the default list, not an empty one, and is left out of keys_set.
// max_files keeps its file value. Column 19 in the message is the opening quote of "private".
TEST(ConfigLoad, ABadIgnoreListTakesTheDefaultListAlone) {
  auto [config, lines] = load_text("max_files = 3\nignore_patterns = \"private\"\n");
  Config expected;
  expected.max_files = 3;
  expected.keys_set = {"max_files"};
  EXPECT_EQ(config, expected);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            " WARN tarn_wick_core::config: Invalid value for `ignore_patterns` in .tarn-wick.toml, "
            "using its default: invalid type: string \"private\", expected a sequence at line 2 "
            "column 19");
}

// A line of broken syntax inside a list leaves the rest of the list; text that is broken on more
// lines than the bound is no configuration at all.
TEST(ConfigLoad, BrokenLinesAreLeftOutUpToABound) {
  // Inside a multi-line array only the broken element line ("oops,") goes, and the array's
  // remaining lines still parse, so both quoted entries survive.
  auto [inside, inside_lines] =
      load_text("ignore_patterns = [\n  \"private\",\n  oops,\n  \"*.secret\",\n]\n");
  EXPECT_EQ(inside.ignore_patterns, (std::vector<std::string>{"private", "*.secret"}));
  ASSERT_EQ(inside_lines.size(), 1u);
  EXPECT_NE(inside_lines[0].find("at line 3, column 3"), std::string::npos) << inside_lines[0];
  EXPECT_NE(inside_lines[0].find("; line 3 left out"), std::string::npos) << inside_lines[0];

  // kSoundLines plus kMaxSkippedLines + 1 broken lines, one more than can be skipped, so the whole
  // file falls back to defaults, sound lines included.
  std::string broken(kSoundLines);
  for (size_t i = 0; i <= Config::kMaxSkippedLines; ++i) broken += "not toml at all\n";
  auto [config, lines] = load_text(broken);
  EXPECT_EQ(config, Config::defaults());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(std::string(kParseWarning) + "TOML parse error at line 19", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("; 16 more lines do not parse, every key takes its default"),
            std::string::npos)
      << lines[0];
}

// A key the records do not define, at any level, is skipped with a warning that names it.
TEST(ConfigLoad, UnknownKeysAreNamed) {
  struct Case {
    const char* text;  // after kSoundLines
    const char* warning;
  };
  const Case cases[] = {
      {"Max_Files = 99\n",
       "Unknown key `Max_Files` in .tarn-wick.toml at line 3 column 1, ignored"},
      {"ignore_pattern = [\"x\"]\n",
       "Unknown key `ignore_pattern` in .tarn-wick.toml at line 3 column 1, ignored"},
      {"[stuff]\nx = 1\n", "Unknown key `stuff` in .tarn-wick.toml at line 3 column 2, ignored"},
      {"[rules]\ndescripton = \"arch\"\n",
       "Unknown key `descripton` in .tarn-wick.toml at line 4 column 1, ignored"},
      {"[[rules.layers]]\nname = \"api\"\npaths = [\"src/**\"]\nlanguage = [\"ts\"]\n",
       "Unknown key `language` in .tarn-wick.toml at line 6 column 1, ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [config, lines] = load_text(std::string(kSoundLines) + c.text);
    // The sound settings still load, so an unknown key costs nothing but its own line.
    EXPECT_EQ(config.max_context_tokens, 100u);
    EXPECT_EQ(config.ignore_patterns, with_sound_lines().ignore_patterns);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(" WARN tarn_wick_core::config: ") + c.warning);
  }
}

// "a.a.a..." with `parts` parts, each written `part`.
std::string dotted(size_t parts, std::string_view part = "a") {
  // Starts with one part and adds "." plus the part for each further part: dotted(3) is "a.a.a"
  // and dotted(1) is just "a".
  std::string key(part);
  for (size_t i = 1; i < parts; ++i) key.append(".").append(part);
  return key;
}

// `levels` inline tables, one inside the other, each under a key of `parts` parts.
std::string nested_tables(size_t levels, size_t parts) {
  // Each level opens a brace and a key, and all braces close after the value: nested_tables(2, 1)
  // builds "k = {a = {a = 1}}\n".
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
  // Each case is past a bound, so the whole file fails with one parse error and every key takes
  // its default, even max_files = 3 on the first line. 129 parts is one past the 128-part limit,
  // and headers, arrays of tables, inline tables and quoted parts are all limited. For depth, a
  // 100-part header over five 100-part levels fails, while
  // LongKeysWithinTheBoundsAndQuotedDotsLoad loads a 127-part header over three 128-part levels.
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
    // This is compared as the whole line, so no "left out" suffix may follow: past these bounds no
    // line is skipped and the file is dropped entirely.
    EXPECT_EQ(lines[0], std::string(kParseWarning) + "TOML parse error: " + c.message);
  }
}

// Keys at the bounds, and dots and brackets inside strings and comments, load as written.
TEST(ConfigLoad, LongKeysWithinTheBoundsAndQuotedDotsLoad) {
  // Long runs of dots and '[' inside comments and strings must not be read as key parts or
  // headers.
  const std::string dots(5000, '.');
  // The texts hide '[' after an escaped quote and inside a multi-line basic string that closes
  // with four quotes (one literal quote then the delimiter). They also cover literal strings, a
  // long comment, a header at exactly 128 parts, and arrays of tables with an inline dotted key.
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
    // The prefix puts every text under the unknown [stuff] table; max_files = 7 still loading
    // shows the text did not break the file.
    auto [config, lines] = load_text("max_files = 7\n[stuff]\n" + text);
    EXPECT_EQ(config.max_files, 7u);
    // The tables are no settings: the only warnings name them as unknown keys.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Unknown key `stuff`"), std::string::npos) << lines.back();
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(" WARN tarn_wick_core::config: Unknown key `"), std::string::npos)
          << line;
    }
  }
}

// Two read failures, the path being a folder and a value whose bytes the reader rejects, each log
// one read warning and give defaults rather than a parse error.
TEST(ConfigLoad, UnreadableFileWarnsAndGivesDefaults) {
  TempRepo repo;
  // A directory at the file's path makes reading fail with EISDIR while the path still exists.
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
  // Each out-of-range value is clamped with exactly one warning naming the range. The bounds
  // themselves (100, 60000, 1024, 2000000) pass silently, as do max_file_size = 0 and max_files =
  // 0. Ratios summing to exactly 1.0 are accepted; 0.7 + 0.5 = 1.2 is scaled.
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
      {"max_file_size = 1023", "max_file_size=1023 is out of range (1024..=2000000), clamping"},
      {"max_file_size = 0", ""},
      {"max_file_size = 1024", ""},
      {"max_file_size = 1999999", ""},
      {"max_file_size = 2000000", ""},
      {"max_file_size = 2000001",
       "max_file_size=2000001 is out of range (1024..=2000000), clamping"},
      {"max_file_size = 100000000",
       "max_file_size=100000000 is out of range (1024..=2000000), clamping"},
      {"max_files = 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [config, lines] = load_text(c.text);
    // An empty expected warning means the value is in range and nothing may be logged.
    if (c.warning[0] == '\0') {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(" WARN tarn_wick_core::config: ") + c.warning);
  }
}

TEST(ConfigValidate, ClampedValues) {
  // Out-of-range values land on the nearest bound: 0 tokens becomes 1, 900 pivots 50, 99 ms 100,
  // and -0.5 damping 0.0.
  EXPECT_EQ(load_text("max_context_tokens = 0").first.max_context_tokens, 1u);
  EXPECT_EQ(load_text("max_pivots = 900").first.max_pivots, 50u);
  EXPECT_EQ(load_text("watch_debounce_ms = 99").first.watch_debounce_ms, 100u);
  // 0 means unlimited, as the template's comment says: the largest size accepted.
  EXPECT_EQ(load_text("max_file_size = 0").first.max_file_size, 2000000u);
  EXPECT_EQ(load_text("max_file_size = 2000000").first.max_file_size, 2000000u);
  EXPECT_EQ(load_text("max_file_size = 2000001").first.max_file_size, 2000000u);
  EXPECT_EQ(load_text("max_file_size = 200000000").first.max_file_size, 2000000u);
  EXPECT_DOUBLE_EQ(load_text("pagerank_damping = -0.5").first.pagerank_damping, 0.0);
  // A NaN damping would poison every PageRank score: it falls back to the default.
  EXPECT_DOUBLE_EQ(load_text("pagerank_damping = nan").first.pagerank_damping, 0.85);
  // Ratios summing above 1.0 are each divided by the sum: 0.7 / 1.2 ≈ 0.583 and 0.5 / 1.2 ≈ 0.417,
  // which together make 1.0.
  const Config scaled = load_text("pivot_budget_ratio = 0.7\nadjacent_budget_ratio = 0.5").first;
  EXPECT_DOUBLE_EQ(scaled.pivot_budget_ratio, 0.7 / 1.2);
  EXPECT_DOUBLE_EQ(scaled.adjacent_budget_ratio, 0.5 / 1.2);
}

// Omitted optional fields take defaults in the table form: a layer's description stays unset and a
// binding's edge_kind becomes "calls".
TEST(ConfigRules, TableAndPositionalForms) {
  auto [config, lines] = load_text(R"toml(
[rules]
description = "arch"

[[rules.layers]]
name = "api"
paths = ["src/api/**"]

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

  // Positional form: the description, then layers as four-element arrays with the description
  // last, then bindings as seven values with edge_kind in sixth place. With no conventions element
  // the list stays empty.
  auto positional = load_text(
      "rules = [\"d\", [[\"api\", [\"src/**\"], [], \"desc\"]], "
      "[[\"b\", \"s\", \"t\", \"p\", \"x\", \"imports\", \"why\"]]]\n");
  EXPECT_TRUE(positional.second.empty());
  EXPECT_EQ(positional.first.rules.layers.at(0).description, "desc");
  EXPECT_EQ(positional.first.rules.bindings.at(0).edge_kind, "imports");
  EXPECT_TRUE(positional.first.rules.conventions.empty());
}

// The template is pinned by its opening, the end of its ignore list, its final line and a count of
// 66 newlines. It must then load without warnings.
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
  // The template lists 19 ignore patterns while the built-in default has 30, so loading it
  // replaces the list.
  EXPECT_EQ(config.ignore_patterns.size(), 19u);
  EXPECT_EQ(config.depriority_paths, (std::vector<std::string>{"generated", "vendor", "fixtures"}));
  EXPECT_EQ(config.max_file_size, 1048576u);
}

}  // namespace
}  // namespace tw
