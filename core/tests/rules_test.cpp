#include "tw/core/rules.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tw {
namespace {

struct GlobCase {
  const char* glob;
  const char* path;
  bool matches;
};

TEST(GlobMatch, Table) {
  const GlobCase cases[] = {
      {"", "", true},
      {"", "a", false},
      {"src/**", "src/", true},
      {"src/**", "src/a/b.ts", true},
      {"src/**", "src", false},
      {"src/*", "src/a.ts", true},
      {"src/*", "src/", true},
      {"src/*", "src/a/b.ts", false},
      {"*.ts", "a.ts", true},
      {"*.ts", "lib/a.ts", false},
      {"**/*.ts", "a.ts", true},
      {"**/*.ts", "lib/a.ts", true},
      {"**/*.ts", ".ts", true},
      {"src/**/x.ts", "src/x.ts", true},
      {"src/**/x.ts", "src/a/b/x.ts", true},
      {"src/**/x.ts", "src/ax.ts", true},
      {"a?c", "abc", true},
      {"a?c",
       "a\xc3\xa9"
       "c",
       true},
      {"a?c", "a/c", false},
      {"a?c", "ac", false},
      {"[ab].ts", "[ab].ts", true},
      {"[ab].ts", "a.ts", false},
      {"file(1).txt", "file(1).txt", true},
      {"a{b,c}", "a{b,c}", true},
      {"a|b", "a", false},
      {"x.ts", "xxts", false},
      {"Src/**", "src/a.ts", false},
      {"./src/*", "src/a.ts", false},
      {"**", "a\nb", false},
      {"*", "a\nb", true},
      {"***", "a/b", true},
  };
  for (const GlobCase& c : cases) {
    SCOPED_TRACE(std::string(c.glob) + " ~ " + c.path);
    EXPECT_EQ(rules::glob_match(c.glob, c.path), c.matches);
    // The same glob compiled once, as the layer reports use it.
    ProjectRules rules;
    rules.layers = {{"other", {"nothing/*"}, {}, std::nullopt},
                    {"one", {c.glob}, {}, std::nullopt}};
    EXPECT_EQ(rules.compile_layers().layers_matching(c.path),
              (std::vector<bool>{false, c.matches}));
  }
}

// The compiled layers, as the index run uses them: the first declared layer with a matching glob,
// as `rules::glob_match` tells glob by glob.
TEST(LayerForPath, FirstDeclaredLayerWins) {
  ProjectRules rules;
  rules.layers = {{"empty", {}, {}, std::nullopt},
                  {"api", {"src/api/**"}, {}, std::nullopt},
                  {"src", {"lib/*.x", "src/**"}, {}, std::nullopt},
                  {"odd", {"bad\xef\xbf\xbd.ts"}, {}, std::nullopt}};
  struct Case {
    std::string_view path;
    std::optional<std::string_view> layer;
  };
  const Case cases[] = {
      {"src/api/x.ts", "api"},
      {"src/y.ts", "src"},
      {"lib/y.ts", std::nullopt},
      {"lib/y.x", "src"},
      // Invalid UTF-8 in a path compares as U+FFFD.
      {"bad\xff.ts", "odd"},
  };
  const CompiledLayers compiled = rules.compile_layers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string* name = compiled.layer_for_path(c.path);
    EXPECT_EQ(name ? std::optional<std::string_view>(*name) : std::nullopt, c.layer);
  }
  // Every layer that claims a path, not only the first.
  EXPECT_EQ(compiled.layers_matching("src/api/x.ts"),
            (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(ProjectRules{}.compile_layers().layer_for_path("src/a.ts"), nullptr);
}

TEST(CompileBindings, SkipsPatternsThatDoNotCompile) {
  ProjectRules rules;
  rules.bindings = {{"one", "a", "b", "x(\\d+)", "t::$1", "calls", std::nullopt},
                    {"two", "a", "b", "(", "t", "calls", std::nullopt},
                    {"three", "a", "b", "y", "t", "imports", std::nullopt}};
  const auto compiled = rules.compile_bindings();
  ASSERT_EQ(compiled.size(), 2u);
  EXPECT_EQ(compiled[0].name, "one");
  EXPECT_EQ(compiled[1].name, "three");
  EXPECT_EQ(compiled[1].edge_kind, "imports");
  EXPECT_TRUE(ProjectRules{}.compile_bindings().empty());
  EXPECT_EQ(rules::default_edge_kind(), "calls");
}

TEST(CompileBindings, DigitClassIsUnicodeAware) {
  ProjectRules rules;
  rules.bindings = {{"d", "a", "b", "^\\d+$", "t", "calls", std::nullopt}};
  const auto compiled = rules.compile_bindings();
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_TRUE(re2::RE2::FullMatch("\xd9\xa3\xd9\xa4", *compiled[0].regex));  // Arabic-Indic 3, 4
}

// Matching with capture groups takes memory that grows with the program times the groups: a
// pattern of thousands of nested groups took gigabytes.
TEST(CompileBindings, PatternsPastTheSizeBoundsAreLeftOut) {
  auto repeated = [](std::string_view part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
  };
  struct Case {
    std::string pattern;
    bool kept;
  };
  const Case cases[] = {
      {std::string(5000, '(') + "x" + std::string(5000, ')'), false},
      {repeated("(a)", 32), true},
      {repeated("(a)", 33), false},
      // A Unicode word class takes about 1,380 instructions.
      {repeated("\\w", 14), true},
      {repeated("\\w", 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    ProjectRules rules;
    rules.bindings = {{"b", "a", "b", c.pattern, "t::$1", "calls", std::nullopt}};
    EXPECT_EQ(rules.compile_bindings().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(rules::compile_binding_pattern(c.pattern) != nullptr, c.kept);
  }
}

// Every binding searches every parsed file: hundreds of them made an index run's edges explode.
TEST(CompileBindings, OnlyTheFirstHundredBindingsAreCompiled) {
  ProjectRules rules;
  for (size_t i = 0; i < 150; ++i) {
    rules.bindings.push_back({fmt::format("b{}", i), "a", "b", "Q", "t", "calls", std::nullopt});
  }
  const auto compiled = rules.compile_bindings();
  ASSERT_EQ(compiled.size(), 100u);
  EXPECT_EQ(compiled.front().name, "b0");
  EXPECT_EQ(compiled.back().name, "b99");
}

}  // namespace
}  // namespace tw
