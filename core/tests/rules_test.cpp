#include "tw/core/rules.h"

#include <gtest/gtest.h>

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
  }
}

TEST(LayerForPath, FirstDeclaredLayerWins) {
  ProjectRules rules;
  rules.layers = {{"empty", {}, {}, std::nullopt},
                  {"api", {"src/api/**"}, {}, std::nullopt},
                  {"src", {"src/**"}, {}, std::nullopt},
                  {"odd", {"bad\xef\xbf\xbd.ts"}, {}, std::nullopt}};
  const Layer* layer = rules.layer_for_path("src/api/x.ts");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->name, "api");
  EXPECT_EQ(rules.layer_for_path("src/y.ts")->name, "src");
  EXPECT_EQ(rules.layer_for_path("lib/y.ts"), nullptr);
  // Invalid UTF-8 in a path compares as U+FFFD.
  ASSERT_NE(rules.layer_for_path("bad\xff.ts"), nullptr);
  EXPECT_EQ(rules.layer_for_path("bad\xff.ts")->name, "odd");
  EXPECT_EQ(ProjectRules{}.layer_for_path("src/a.ts"), nullptr);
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

}  // namespace
}  // namespace tw
