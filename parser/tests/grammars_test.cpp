/*
 * Checks that each language's grammar loads into the linked tree-sitter runtime: its language
 * version lies within the runtime's supported range, a parser accepts it, and it parses a
 * one-character text. Also checks which grammar a path selects: .tsx and .mjs files take the TSX
 * grammar, and .ts files keep the plain TypeScript one.
 */
#include "tw/parser/languages.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <memory>

namespace tw {
namespace {

// These deleters let unique_ptr free tree-sitter's C objects on every exit path, including a
// failed ASSERT partway through the loop.
struct ParserDelete {
  void operator()(TSParser* p) const noexcept { ts_parser_delete(p); }
};
struct TreeDelete {
  void operator()(TSTree* t) const noexcept { ts_tree_delete(t); }
};

TEST(Grammars, EveryGrammarLoadsInThisRuntime) {
  // One parser serves all languages, since ts_parser_set_language swaps the grammar on each
  // iteration.
  std::unique_ptr<TSParser, ParserDelete> parser(ts_parser_new());
  for (Language language : kAllLanguages) {
    SCOPED_TRACE(std::string(to_string(language)));
    auto grammar = languages::get_language(language);
    ASSERT_TRUE(grammar);
    // A grammar whose version lies outside this range is refused by ts_parser_set_language.
    EXPECT_GE(ts_language_version(*grammar), TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION);
    EXPECT_LE(ts_language_version(*grammar), TREE_SITTER_LANGUAGE_VERSION);
    ASSERT_TRUE(ts_parser_set_language(parser.get(), *grammar));
    std::unique_ptr<TSTree, TreeDelete> tree(ts_parser_parse_string(parser.get(), nullptr, "x", 1));
    EXPECT_NE(tree, nullptr);
  }
  // The TSX grammar is checked separately, through tsx_language().
  ASSERT_TRUE(ts_parser_set_language(parser.get(), languages::tsx_language()));
}

TEST(Grammars, JsxFilesTakeTheTsxGrammar) {
  EXPECT_EQ(*languages::get_language_for_path(Language::TypeScript, "a/App.tsx"),
            languages::tsx_language());
  EXPECT_EQ(*languages::get_language_for_path(Language::JavaScript, "a/app.mjs"),
            languages::tsx_language());
  EXPECT_EQ(*languages::get_language_for_path(Language::TypeScript, "a/app.ts"),
            *languages::get_language(Language::TypeScript));
}

}  // namespace
}  // namespace tw
