/*
 * Tests the text conversions for languages, node and edge kinds, and skeleton detail, plus
 * path-based language detection and the stem used in qualified names. Stored texts must round-trip
 * through to_string and the matching parse function, while near misses in case or spelling must
 * fail.
 */
#include "tw/core/language.h"

#include "tw/core/types.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

struct PathCase {
  const char* path;
  std::optional<Language> language;
};

TEST(LanguageFromPath, ExactCaseSensitiveLastExtension) {
  // Only the last extension counts and matching is case sensitive: "archive.d.ts" is TypeScript,
  // while "x.TS" and "Main.CS" are unknown. A leading-dot name, a trailing dot or ".." give no
  // extension, but a trailing slash is ignored.
  const PathCase cases[] = {
      {"src/App.tsx", Language::TypeScript},
      {"lib/util.mjs", Language::JavaScript},
      {"types.pyi", Language::Python},
      {"x.h", Language::C},
      {"x.hxx", Language::Cpp},
      {"Main.cs", Language::CSharp},
      {"archive.d.ts", Language::TypeScript},
      {"a/b.cjs", Language::JavaScript},
      {"Main.CS", std::nullopt},
      {"README.md", std::nullopt},
      {"Makefile", std::nullopt},
      {".ts", std::nullopt},
      {"name.", std::nullopt},
      {"dir/..", std::nullopt},
      {"", std::nullopt},
      {"x.TS", std::nullopt},
      {"a.ts/", Language::TypeScript},
      {"bad.\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(language_from_path(std::string_view(c.path)), c.language);
  }
}

TEST(LanguageText, StoredTextsRoundTripAndCSharpAlias) {
  for (Language language : kAllLanguages) {
    EXPECT_EQ(parse_language(to_string(language)), language);
  }
  // C# accepts both "c#" and "csharp" on top of its round-tripped text, but not "CSharp".
  EXPECT_EQ(parse_language("c#"), Language::CSharp);
  EXPECT_EQ(parse_language("csharp"), Language::CSharp);
  for (const char* text : {"CSharp", "C", "TypeScript", " rust", ""}) {
    EXPECT_EQ(parse_language(text), std::nullopt) << text;
  }
}

TEST(KindText, StoredTextsRoundTrip) {
  // Walks each enum by integer value from 0 up to Import and Overrides, so those must remain the
  // last variants for the loop to cover them all.
  for (int i = 0; i <= static_cast<int>(NodeKind::Import); ++i) {
    const auto kind = static_cast<NodeKind>(i);
    EXPECT_EQ(parse_node_kind(to_string(kind)), kind);
  }
  for (int i = 0; i <= static_cast<int>(EdgeKind::Overrides); ++i) {
    const auto kind = static_cast<EdgeKind>(i);
    EXPECT_EQ(parse_edge_kind(to_string(kind)), kind);
  }
  EXPECT_EQ(parse_node_kind("type_alias"), NodeKind::TypeAlias);
  EXPECT_EQ(parse_edge_kind("type_reference"), EdgeKind::TypeReference);
  for (const char* text : {"typealias", "Function", ""}) {
    EXPECT_EQ(parse_node_kind(text), std::nullopt) << text;
  }
}

TEST(SkeletonDetailText, ParsesOnlyTheFourWords) {
  EXPECT_EQ(parse_skeleton_detail("semantic"), SkeletonDetail::Semantic);
  EXPECT_EQ(parse_skeleton_detail("Standard"), std::nullopt);
  EXPECT_EQ(debug_name(SkeletonDetail::Minimal), "Minimal");
  EXPECT_EQ(unknown_skeleton_detail_message("full"),
            "unknown variant `full`, expected one of `minimal`, `standard`, `detailed`, "
            "`semantic`");
}

TEST(FqnStem, LastComponentWithoutLastExtension) {
  // The stem drops only the last extension. An empty path or an unreadable name gives "unknown",
  // and a trailing slash leaves the folder name.
  const std::pair<const char*, const char*> cases[] = {
      {"src/archive.d.ts", "archive.d"},
      {"a/mod.rs", "mod"},
      {"b/mod.rs", "mod"},
      {".eslintrc", ".eslintrc"},
      {"a.test.ts", "a.test"},
      {"", "unknown"},
      {"dir/", "dir"},
      {"x/\xff.ts", "unknown"},
      {"Makefile", "Makefile"},
  };
  for (const auto& [path, stem] : cases) {
    EXPECT_EQ(fqn_stem(path), stem) << path;
  }
}

// The FQN formatter prints its text without padding, whatever width the format spec asks for.
TEST(FqnFormat, IgnoresWidth) { EXPECT_EQ(fmt::format("[{:>10}]", FQN("a::b")), "[a::b]"); }

}  // namespace
}  // namespace tw
