#include "tw/search/similarity.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::similarity {
namespace {

using analysis_testing::fqns_of;
using analysis_testing::make;
using analysis_testing::NodeSpec;
using ::testing::ElementsAre;

TEST(TypesEquivalent, ThroughClassesAndCutNames) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"i64", "int", true},
      {"String", "str", true},
      {"u8", "char", true},
      {"u8", "u32", false},
      {"Vec<String>", "List<int>", true},
      {"&mut String", "String", false},
      {"&str", "String", true},
      {"Result<User>", "User", false},
      {"Foo", "foo", true},
      {"Foo<A>", "&&foo<B>", true},
      {"Widget", "Gadget", false},
      {"NUMBER", "f64", true},
  };
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE(std::string(a) + " ~ " + b);
    EXPECT_EQ(types_equivalent(a, b), expected);
    EXPECT_EQ(types_equivalent(b, a), expected);
  }
}

TEST(ParamSimilarity, PairsEquivalentTypesOnce) {
  auto params = [](std::vector<std::optional<std::string>> types) {
    return make({.fqn = "x", .params = std::move(types)}).params;
  };
  const std::vector<std::string> target =
      parameter_types(make({.fqn = "t", .params = {"i64", "String"}}));
  EXPECT_EQ(target, (std::vector<std::string>{"i64", "string"}));
  EXPECT_DOUBLE_EQ(param_similarity(target, params({"int", "str"})), 1.0);
  EXPECT_DOUBLE_EQ(param_similarity(target, params({"int"})), 0.5);
  EXPECT_DOUBLE_EQ(param_similarity(target, params({std::nullopt, std::nullopt})), 0.0);
  EXPECT_DOUBLE_EQ(param_similarity({}, params({})), 0.0);
  // The target's duplicates merge: {int} against [i32, i64] pairs once, 1 / (1 + 2 - 1).
  const auto twice = parameter_types(make({.fqn = "t", .params = {"int", "INT"}}));
  EXPECT_DOUBLE_EQ(param_similarity(twice, params({"i32", "i64"})), 0.5);
  // Two target types of one class each take a partner.
  const auto two = parameter_types(make({.fqn = "t", .params = {"int", "i64"}}));
  EXPECT_DOUBLE_EQ(param_similarity(two, params({"i32", "i16"})), 1.0);
}

TEST(ReturnTypeSimilarity, EquivalentContainedOrNothing) {
  auto returning = [](std::optional<std::string> type) {
    return make({.fqn = "x", .returns = std::move(type)});
  };
  EXPECT_EQ(return_type_similarity(returning("Result<User>"), returning("User")), 0.5);
  EXPECT_EQ(return_type_similarity(returning("i64"), returning("int")), 1.0);
  EXPECT_EQ(return_type_similarity(returning("i64"), returning(std::nullopt)), 0.0);
  EXPECT_EQ(return_type_similarity(returning("Foo"), returning("Bar")), 0.0);
}

TEST(SignatureCosine, SharedTokensAtMostOne) {
  EXPECT_EQ(signature_terms("fn get_user(id: i64) -> é_x a"),
            (std::vector<std::string>{"fn", "get_user", "id", "i64", "é_x"}));
  EXPECT_DOUBLE_EQ(signature_cosine(std::vector<std::string>{"get", "name"}, "GET name"), 1.0);
  EXPECT_NEAR(signature_cosine(std::vector<std::string>{"get", "user", "user"}, "get name"),
              1 / std::sqrt(6.0), 1e-12);
  // Repeated target tokens would give 2 / sqrt(3), about 1.15.
  EXPECT_EQ(signature_cosine(std::vector<std::string>{"get", "user", "user"}, "user"), 1.0);
  EXPECT_EQ(signature_cosine({}, "user"), 0.0);
  EXPECT_EQ(signature_cosine(std::vector<std::string>{"user"}, "a b"), 0.0);
}

std::string words(int count) {
  std::string text = "alpha";
  for (int i = 1; i < count; ++i) text += " w" + std::to_string(i);
  return text;
}

struct SimilarCase {
  const char* label;
  NodeSpec target;
  std::vector<NodeSpec> candidates;
  const char* match_by;
  std::vector<std::string> expected;  // "fqn score reasons..."
};

TEST(FindSimilar, ScoresByMode) {
  const NodeSpec full = {.fqn = "t",
                         .signature = "fn t(a: i64, b: String) -> Result<User>",
                         .returns = "Result<User>",
                         .params = {"i64", "String"}};
  const NodeSpec words_only = {.fqn = "t", .signature = "alpha"};
  const std::vector<SimilarCase> cases = {
      {"another kind never matches",
       full,
       {{.fqn = "m", .kind = NodeKind::Method, .returns = "Result<User>", .params = {"i64"}}},
       "all",
       {}},
      {"the target itself is skipped", full, {full}, "all", {}},
      {"params mode, untyped parameters: dropped",
       full,
       {{.fqn = "c", .returns = "Result<User>", .params = {std::nullopt}}},
       "params",
       {}},
      {"params mode through the classes",
       full,
       {{.fqn = "c", .params = {"int", "str"}}},
       "params",
       {"c 1.00 param_similarity=1.00"}},
      {"return type contained, nothing else",
       full,
       {{.fqn = "c", .returns = "User"}},
       "all",
       {"c 0.15 return_type_match=0.50"}},
      {"return_type mode",
       full,
       {{.fqn = "c", .returns = "User"}},
       "return_type",
       {"c 0.50 return_type_match=0.50"}},
      {"cosine 0.1 alone is too little",
       words_only,
       {{.fqn = "c", .signature = words(100)}},
       "all",
       {}},
      {"cosine 0.2 alone is enough",
       words_only,
       {{.fqn = "c", .signature = words(25)}},
       "all",
       {"c 0.07 signature_similarity=0.20"}},
      {"repeated target words are capped at 1",
       {.fqn = "t", .signature = "get user user"},
       {{.fqn = "c", .signature = "user"}},
       "signature",
       {"c 1.00 signature_similarity=1.00"}},
      {"all three signals, best first, ties in node order",
       full,
       {{.fqn = "weak", .returns = "User"},
        {.fqn = "best",
         .signature = "fn t(a: i64, b: String) -> Result<User>",
         .returns = "Result<User>",
         .params = {"int", "str"}},
        {.fqn = "weak2", .returns = "user"}},
       "unknown mode",
       {"best 1.00 param_similarity=1.00 return_type_match=1.00 signature_similarity=1.00",
        "weak 0.15 return_type_match=0.50", "weak2 0.15 return_type_match=0.50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CodeNode> nodes;
    for (const NodeSpec& spec : c.candidates) nodes.push_back(make(spec));
    std::vector<std::string> got;
    for (const SimilarityResult& result : find_similar(make(c.target), nodes, c.match_by, 10)) {
      std::string line = fmt::format("{} {:.2f}", result.fqn, result.score);
      for (const std::string& reason : result.reasons) line += " " + reason;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FindSimilar, RecordFieldsAndLimit) {
  const CodeNode target = make({.fqn = "t", .returns = "int"});
  const std::vector<CodeNode> nodes = {
      make({.fqn = "m::a", .file = "src/m.rs", .signature = "fn a() -> i32", .returns = "i32"}),
      make({.fqn = "m::b", .returns = "i64"})};
  const auto results = find_similar(target, nodes, "return_type", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(
      results[0],
      (SimilarityResult{
          "m::a", "a", "function", "src/m.rs", "fn a() -> i32", {"return_type_match=1.00"}, 1.0}));
  EXPECT_THAT(fqns_of(find_similar(target, nodes, "return_type", 0)), ElementsAre());
}

}  // namespace
}  // namespace tw::similarity
