/*
 * Pins down the search layer's text helpers with tables of input and expected output: identifier
 * spellings, turning free text into an FTS MATCH expression of quoted terms joined by " OR ",
 * bounding raw FTS text, splitting identifiers into words, lookup terms, edit distance, edit
 * variants and LIKE prefix ranges. Each table is checked in a loop under SCOPED_TRACE, so a
 * failure names its input. phrase_tokens reads sanitize_fts_query output back so that the term and
 * per-phrase token caps can be counted.
 */
#include "tw/store/search.h"

#include "search/like.h"
#include <gtest/gtest.h>

namespace tw::store::search {
namespace {

using Texts = std::vector<std::string>;

TEST(ExpandQuery, IdentifierVariants) {
  // The query always comes first. No spelling appears twice, so "foo" yields only itself, and text
  // with a space gets no variants.
  const std::pair<std::string_view, Texts> cases[] = {
      {"parseConfig", {"parseConfig", "parse_config", "parse", "config"}},
      {"parse_config", {"parse_config", "parseConfig", "parse", "config"}},
      {"XMLParser", {"XMLParser", "xml_parser", "parser"}},
      {"getX", {"getX", "get_x", "get"}},
      {"Foo", {"Foo", "foo"}},
      {"foo", {"foo"}},
      {"parse config", {"parse config"}},
      {"", {""}},
      // Doubled, leading and trailing underscores give no empty pieces or words.
      {"__init__", {"__init__", "Init", "init"}},
      {"HTTPServerError", {"HTTPServerError", "http_server_error", "server", "error"}},
      {"ÉtéCamp", {"ÉtéCamp", "été_camp", "été", "camp"}},
      {"straße_nutzen", {"straße_nutzen", "straßeNutzen", "straße", "nutzen"}},
      {"a_ßig", {"a_ßig", "aSig", "ßig"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(expand_query(query), expected);
  }
}

TEST(SanitizeFtsQuery, KeptPiecesAreQuotedStrings) {
  // Stop words of any case are dropped, and other punctuation inside a word is deleted, so
  // "foo-bar" becomes "foobar". Duplicates are kept, and text left with no words gives an empty
  // string rather than an empty query.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"How does the parser work?", R"("parser" OR "work")"},
      {"foo-bar baz()", R"("foobar" OR "baz")"},
      {"parseConfig parse_config parse config",
       R"("parseConfig" OR "parse_config" OR "parse" OR "config")"},
      {"the OR and", ""},
      {"", ""},
      {"  \t\n ", ""},
      {"!!! ... ???", ""},
      {"THE Repository wHeRe", ""},
      // Operator words of any case are plain words: never query syntax.
      {"why is the cache NOT invalidated", R"("cache" OR "NOT" OR "invalidated")"},
      {"NEAR(a b) x* ^y \"q\"", R"("NEARa" OR "b" OR "x" OR "y" OR "q")"},
      {"dup dup", R"("dup" OR "dup")"},
      {"naïve\u00a0größe 42", R"("naïve" OR "größe" OR "42")"},
      // The separators of qualified names part words.
      {"json.dumps", R"("json" OR "dumps")"},
      {"std::vector", R"("std" OR "vector")"},
      {"compress/gzip", R"("compress" OR "gzip")"},
      {"node->next", R"("node" OR "next")"},
      {"x->", R"("x")"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(sanitize_fts_query(text), expected);
  }
}

// The terms of a MATCH text ("x" OR "y") and the tokens of each (runs between "_").
std::vector<size_t> phrase_tokens(std::string_view match) {
  // One count per term, in order; for example "\"a_b\" OR \"c\"" gives {2, 1}.
  std::vector<size_t> out;
  size_t tokens = 0;
  bool in_token = false;
  for (size_t i = 0; i < match.size(); ++i) {
    // The loop's own increment plus i += 3 steps past all four characters of the separator.
    if (match.substr(i).starts_with(" OR ")) {
      out.push_back(tokens);
      tokens = 0;
      in_token = false;
      i += 3;
    } else if (match[i] == '"' || match[i] == '_') {
      in_token = false;
    } else if (!in_token) {
      ++tokens;
      in_token = true;
    }
  }
  // The last term has no separator after it; an empty match gives no terms at all.
  if (!match.empty()) out.push_back(tokens);
  return out;
}

TEST(SanitizeFtsQuery, AgentTextIsBoundedByTermsAndPhraseTokens) {
  std::string frames;
  // Thousands of stack-frame lines hold far more words than kMaxFtsTerms allows.
  for (int i = 0; i < 4096; ++i) frames += "\tat com.acme.Walker.visit(Walker.java:12)\n";
  std::string words;
  for (int i = 0; words.size() < 1'100'000; ++i) words += "word" + std::to_string(i) + " ";
  std::string snake = "a";
  while (snake.size() < 100'000) snake += "_b";
  struct Case {
    std::string text;
    size_t terms;
  };
  const Case cases[] = {
      {frames, kMaxFtsTerms},   {words, kMaxFtsTerms}, {snake, 1},
      {snake + " " + snake, 2}, {"short text", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::vector<size_t> tokens = phrase_tokens(sanitize_fts_query(c.text));
    EXPECT_EQ(tokens.size(), c.terms);
    for (size_t count : tokens) EXPECT_LE(count, kMaxPhraseTokens);
  }
  // A phrase of many tokens keeps its first ones.
  std::string sixteen = "t0";
  for (size_t i = 1; i < kMaxPhraseTokens; ++i) sixteen += "_t" + std::to_string(i);
  // Tokens past the cap are dropped, but the underscore after the last kept token stays inside the
  // quotes.
  EXPECT_EQ(sanitize_fts_query(sixteen + "_more_tokens"), "\"" + sixteen + "_\"");
  EXPECT_EQ(sanitize_fts_query(sixteen), "\"" + sixteen + "\"");
}

TEST(BoundFtsText, FirstPiecesEachCut) {
  std::string many;
  // many has one piece more than kMaxFtsTerms, joined by newlines; kept is its first kMaxFtsTerms
  // pieces joined by single spaces.
  for (size_t i = 0; i <= kMaxFtsTerms; ++i) many += "p" + std::to_string(i) + "\n";
  std::string kept;
  for (size_t i = 0; i < kMaxFtsTerms; ++i) kept += (i ? " p" : "p") + std::to_string(i);
  // "é" is two bytes: an odd prefix puts the piece bound inside one.
  std::string accents = "x";
  while (accents.size() < 2 * kMaxFtsPieceBytes) accents += "é";
  // The expected accents piece ends one byte short of kMaxFtsPieceBytes, so the é that the bound
  // falls within is dropped whole.
  const std::pair<std::string, std::string> cases[] = {
      {"parse  config\t\n loader", "parse config loader"},
      {"", ""},
      {" \u00a0 ", ""},
      {many, kept},
      {accents + " b", accents.substr(0, kMaxFtsPieceBytes - 1) + " b"},
      {std::string(1000, 'q'), std::string(kMaxFtsPieceBytes, 'q')},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(bound_fts_text(text), expected);
  }
}

TEST(NameWords, WordsInsideIdentifiers) {
  // Spaces go in at lower-to-upper changes, before the last capital of a run of capitals, at
  // letter/digit edges and in place of a dot. A name with no such edge, or one split only by "_"
  // or "-", gives an empty string.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"applyDiscount", "apply Discount"},
      {"ApplyDiscount", "Apply Discount"},
      {"HTTPServer", "HTTP Server"},
      {"parseHTTP", "parse HTTP"},
      {"newValue1", "new Value 1"},
      {"utf8Decode", "utf 8 Decode"},
      {"readBuf.uint32", "read Buf uint 32"},
      {"apply_discount", ""},  // the tokenizer parts these words itself
      {"json.dumps", ""},
      {"apply-discount", ""},
      {"parse", ""},
      {"URL", ""},
      {"", ""},
      {"_", ""},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name_words(name), expected);
  }
}

TEST(LookupTerms, PiecesTrimmedAndExpanded) {
  // Leading and trailing "_" and "-" are trimmed, one-character pieces are skipped, and each piece
  // is expanded. The third value caps the total: with 5, "parseConfig" fills four slots and
  // "loadFile" gets only itself.
  const std::tuple<std::string_view, size_t, Texts> cases[] = {
      {"parseConfig", 8, {"parseConfig", "parse_config", "parse", "config"}},
      {"__init__", 8, {"init"}},
      {"a b", 8, {}},
      {"x", 8, {}},
      {"self-update now", 8, {"self-update", "now"}},
      {"parseConfig loadFile", 5, {"parseConfig", "parse_config", "parse", "config", "loadFile"}},
      {"parseConfig parse config", 8, {"parseConfig", "parse_config", "parse", "config"}},
      {"foo.bar(baz)", 8, {"foo", "bar", "baz"}},
      {std::string_view("ab--cd"), 8, {"ab--cd"}},
      {"-- __ ab", 8, {"ab"}},
      {"anything", 0, {}},
  };
  for (const auto& [query, max, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(lookup_terms(query, max), expected);
  }
  // Pieces longer than 64 bytes are skipped; 64 bytes are kept.
  EXPECT_TRUE(lookup_terms(std::string(65, 'a'), 8).empty());
  EXPECT_EQ(lookup_terms(std::string(64, 'a'), 8), Texts{std::string(64, 'a')});
}

TEST(EditDistance, LevenshteinOverCharacters) {
  // Counts characters, not bytes, and a swap of two neighbours costs two edits.
  const std::tuple<std::string_view, std::string_view, size_t> cases[] = {
      {"flaw", "lawn", 2},
      {"abc", "acb", 2},
      {"é", "e", 1},
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"same", "same", 0},
      {"ab", "ba", 2},
      {"日本語", "日本", 1},
  };
  for (const auto& [a, b, distance] : cases) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_EQ(edit_distance(a, b), distance);
    EXPECT_EQ(edit_distance(b, a), distance);
  }
}

TEST(GenerateEditVariants, TranspositionsThenDeletions) {
  // Swaps of neighbouring characters come first, then single deletions; both the term itself and
  // repeats are left out, so "aab" loses its swap of the two a's.
  const std::pair<std::string_view, Texts> cases[] = {
      {"abc", {"bac", "acb", "bc", "ac", "ab"}},
      {"aab", {"aba", "ab", "aa"}},
      {"a", {""}},
      {"", {}},
      {"aa", {"a"}},
      {"éa", {"aé", "a", "é"}},
  };
  for (const auto& [term, expected] : cases) {
    SCOPED_TRACE(term);
    EXPECT_EQ(generate_edit_variants(term), expected);
  }
}

// Every spelling of the leading ASCII bytes, up to the given number of letters; nothing to narrow
// by when the prefix starts with a NUL or a byte from 0x80 on.
TEST(PrefixRanges, OneRangePerSpellingOfTheLeadingLetters) {
  using like::TextRange;
  // "aB1c" with a limit of 2 gives a and B in both cases, keeps 1, and ends before the third
  // letter c: four ranges, in byte order, each bound above by raising its last byte, 1 to 2.
  const std::pair<std::string_view, std::vector<TextRange>> cases[] = {
      {"", {}},
      {"\xc3\xbc", {}},
      {std::string_view("\0a", 2), {}},
      {"1", {{"1", "2"}}},
      {"_x", {{"_X", "_Y"}, {"_x", "_y"}}},
      {"aB1c", {{"AB1", "AB2"}, {"Ab1", "Ab2"}, {"aB1", "aB2"}, {"ab1", "ab2"}}},
      {"z\xc3\xbc", {{"Z", "["}, {"z", "{"}}},
      {std::string_view("q\0r", 3), {{"Q", "R"}, {"q", "r"}}},
      {"~\x7f", {{"~\x7f", "~\x80"}}},
  };
  for (const auto& [prefix, ranges] : cases) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(like::prefix_ranges(prefix, 2), ranges);
  }
}

}  // namespace
}  // namespace tw::store::search
