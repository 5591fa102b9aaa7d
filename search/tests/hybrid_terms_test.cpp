/*
 * Checks, through fixed tables, the pieces behind hybrid ranking and token budgets: splitting text
 * into terms, matching path hints and their multipliers, down-weighting imports and test code,
 * TF-IDF scores, and how budgets are shared, floored and scaled by intent and task length. Each
 * test feeds literal inputs to one free function and compares with hand-worked numbers, so a
 * changed constant shows up as an exact mismatch.
 */
#include "tw/search/budget.h"
#include "tw/search/hybrid.h"
#include "tw/search/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw::hybrid {
namespace {

TEST(SplitTerms, Table) {
  // Separators such as spaces, tabs, parentheses, "::" and "-" split words, one-byte terms ("a",
  // "b", "e", "3") are dropped, and repeats stay in order; the two-byte "é" survives, so length is
  // counted in bytes.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {}},
      {"parse_config(path)", {"parse_config", "path"}},
      {"a b cd e", {"cd"}},
      {"x1 22 3", {"x1", "22"}},
      {"é ab", {"é", "ab"}},  // a single two-byte letter stays
      {"foo::bar foo", {"foo", "bar", "foo"}},
      {"tab\tsep-dash", {"tab", "sep", "dash"}},
  };
  for (const auto& [text, terms] : cases) EXPECT_EQ(split_terms(text), terms) << text;
}

TEST(PathHints, Table) {
  struct Case {
    std::string_view path, hint;
    bool matches;
  };
  // Hints are trimmed, compared without case and with backslashes read as slashes, and match whole
  // path components: "src" matches "lib/src/a.rs" but not "srcx/a.rs" or the last name of "a/src".
  // "foo.rs" matches only a path that is exactly "foo.rs". An empty hint or a bare "/" matches
  // nothing.
  const Case cases[] = {
      {"src/main.rs", "src/", true},   {"src/main.rs", "\\src\\", true},
      {"src/main.rs", "/", false},     {"foo.rs", "foo.rs", true},
      {"dir/foo.rs", "foo.rs", false}, {"lib/src/a.rs", "src", true},
      {"srcx/a.rs", "src", false},     {"a/src", "src", false},
      {"SRC/A.rs", " src ", true},     {"src\\win\\a.rs", "src/win", true},
      {"src/a.rs", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_hint_matches(c.path, c.hint), c.matches) << c.path << " ~ " << c.hint;
  }
  const std::vector<std::string> include = {"src"};
  const std::vector<std::string> exclude = {"src/gen"};
  // An include match multiplies by 1.25 and an exclude match by 0.55, and both can apply:
  // "src/gen/a.rs" hits both for 1.25 × 0.55 = 0.6875, while a path no hint matches stays at 1.0.
  EXPECT_DOUBLE_EQ(path_hint_multiplier("src/a.rs", include, exclude), 1.25);
  EXPECT_DOUBLE_EQ(path_hint_multiplier("src/gen/a.rs", include, exclude), 0.6875);
  EXPECT_DOUBLE_EQ(path_hint_multiplier("lib/gen/a.rs", {}, exclude), 1.0);
  EXPECT_DOUBLE_EQ(path_hint_multiplier("src/gen/a.rs", {}, exclude), 0.55);
}

TEST(QualityMultiplier, Table) {
  struct Case {
    std::string_view kind, path, fqn;
    double expected;
  };
  // Imports, by kind or by "import" in the qualified name, score 0.05, and test code 0.35, and an
  // import under tests gets both: 0.05 × 0.35 = 0.0175. "Contest" and "latest" show that holding
  // "test" as a substring is not enough.
  const Case cases[] = {
      {"function", "src/a.rs", "a::run", 1.0},
      {"import", "src/a.rs", "a::x", 0.05},
      {"function", "src/a.rs", "a::import foo", 0.05},
      {"import", "pkg/tests/a.rs", "a::x", 0.0175},
      {"function", "tests/a.rs", "a::run", 1.0},  // "/tests/" needs a folder before it
      {"function", "tests/a.rs", "test_run", 0.35},
      {"function", "src/a.rs", "a::Test_run", 0.35},
      {"function", "web/x.spec.ts", "x::f", 0.35},
      {"function", "src/__tests__/x.ts", "x::f", 0.35},
      {"function", "src/a_test.rs", "a::f", 0.35},
      {"function", "sync/map_test.go", "map_test::f", 0.35},
      {"function", "src/java/util/MapTest.java", "MapTest::f", 0.35},
      {"function", "src/java/util/MapTests.java", "MapTests::f", 0.35},
      {"function", "lib/test_json.py", "json::f", 0.35},
      {"function", "lib/json_test.py", "json_test::f", 0.35},
      {"function", "sync/map.go", "map::f", 1.0},
      {"function", "src/java/util/Contest.java", "Contest::f", 1.0},
      {"function", "lib/latest.py", "latest::f", 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(result_quality_multiplier(c.kind, c.path, c.fqn), c.expected) << c.fqn;
  }
}

TEST(TfIdf, ScoresFollowTermCountsAndRarity) {
  const std::vector<std::vector<std::string>> docs = {
      {"parse", "config"}, {"parse", "load"}, {}, {"helper"}};
  // "parse" is in 2 of 4 documents, "config" in 1.
  const std::vector<std::string> query = {"parse", "config"};
  // Each score sums, over query terms, the term's share of the document's words times ln(documents
  // / documents holding it). Document 0 has "parse" at 1/2 × ln(4/2) and "config" at 1/2 ×
  // ln(4/1). An empty document scores 0.
  const std::vector<double> scores = tfidf_scores(query, docs);
  ASSERT_EQ(scores.size(), 4u);
  EXPECT_DOUBLE_EQ(scores[0], 0.5 * std::log(2.0) + 0.5 * std::log(4.0));
  EXPECT_DOUBLE_EQ(scores[1], 0.5 * std::log(2.0));
  EXPECT_EQ(scores[2], 0.0);
  EXPECT_EQ(scores[3], 0.0);
  // A repeated query term counts each time.
  const std::vector<std::string> twice = {"config", "config"};
  EXPECT_DOUBLE_EQ(tfidf_scores(twice, docs)[0], 2 * 0.5 * std::log(4.0));
  // A term every document holds adds nothing.
  const std::vector<std::vector<std::string>> all = {{"x1"}, {"x1", "y1"}};
  const std::vector<std::string> common = {"x1"};
  // ln(2/2) = 0, so every score stays zero.
  EXPECT_EQ(tfidf_scores(common, all), (std::vector<double>{0.0, 0.0}));
}

TEST(Budgets, Table) {
  // The product is floored, not rounded: 0.35 has no exact binary value, 180 × 0.35 comes out just
  // under 63, and the share is 62.
  EXPECT_EQ(search::budget_share(180, 0.35), 62u);
  EXPECT_EQ(search::budget_share(12000, 0.55), 6600u);
  EXPECT_EQ(search::budget_share(12000, 0.30), 3600u);
  EXPECT_EQ(search::budget_share(0, 0.95), 0u);
  // Out-of-range input clamps instead of overflowing: anything above the uint64_t range gives its
  // maximum, and NaN or negatives give 0.
  EXPECT_EQ(search::saturating_floor(1e30), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(search::saturating_floor(std::nan("")), 0u);
  EXPECT_EQ(search::saturating_floor(-3.5), 0u);

  using pipeline::adjusted_budget;
  struct Case {
    uint64_t budget;
    Intent intent;
    size_t task_bytes;
    uint64_t expected;
  };
  // A budget just past half of max loses low bits when turned into a double, so its expected value
  // is computed by the same route rather than written out.
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // The expected values imply an intent factor (Explore 0.8, Modify 1.0, Refactor 1.5) times a
  // task-length factor of 1.0 up to 50 bytes, 1.1 up to 100 and 1.3 beyond: 8000 × 1.5 × 1.3 =
  // 15600. A budget of 1 floors back to 1, and max saturates.
  const Case cases[] = {
      {8000, Intent::Explore, 30, 6400},
      {8000, Intent::Refactor, 120, 15600},
      {1, Intent::Refactor, 120, 1},
      {0, Intent::Debug, 10, 0},
      {1000, Intent::Modify, 50, 1000},
      {1000, Intent::Modify, 51, 1100},
      {1000, Intent::Modify, 100, 1100},
      {1000, Intent::Modify, 101, 1300},
      {100, Intent::Refactor, 200, 195},
      {max, Intent::Refactor, 200, max},
      {max / 2 + 7, Intent::Explore, 1,
       search::saturating_floor(static_cast<double>(max / 2 + 7) * 0.8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adjusted_budget(c.budget, c.intent, c.task_bytes), c.expected) << c.budget;
  }

  // The caller's own limit caps the scaled budget; scaling below it is kept.
  struct Capped {
    uint64_t budget;
    std::optional<uint64_t> max_tokens;
    Intent intent;
    size_t task_bytes;
    uint64_t expected;
  };
  // Without max_tokens the scaled budget stands (1000 × 1.95 = 1950). With it, the smaller value
  // wins: Explore at 120 bytes gives 1040, cut to 1000, while 800 stays.
  const Capped capped[] = {
      {1000, std::nullopt, Intent::Refactor, 120, 1950},
      {1000, 1000, Intent::Refactor, 120, 1000},
      {1000, 1000, Intent::Explore, 120, 1000},
      {1000, 1000, Intent::Explore, 30, 800},
      {1000, 700, Intent::Debug, 30, 700},
      {0, 0, Intent::Review, 120, 0},
  };
  for (const Capped& c : capped) {
    pipeline::PipelineOptions options;
    options.budget = c.budget;
    options.max_tokens = c.max_tokens;
    EXPECT_EQ(pipeline::capped_budget(options, c.intent, c.task_bytes), c.expected) << c.budget;
  }
}

}  // namespace
}  // namespace tw::hybrid
