/*
 * Tests the store's symbol searches: full-text search with stop words and a fallback to a raw name
 * prefix, name-prefix search, fuzzy search in prefix, substring and edit-variant passes, and
 * spelling suggestions. Each test fills a fresh index database through the fixture, naming each
 * symbol by the file path up to its first dot, then "::" and the name. Several tests rebuild a
 * search's answer by running its exported SQL statement through DatabaseTestAccess with the same
 * row-taking rules, and require the same rows in the same order. Others pin down ranking, score
 * values, limits, repository scope and literal wildcards.
 */
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"

#include "search/like.h"
#include "search/statements.h"
#include "store_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

namespace tw {
namespace {

using store::testing::IndexDbTest;
using store::testing::make_node;

using Texts = std::vector<std::string>;

// Keeps the hits' order, so one EXPECT_EQ checks both which names came back and their ranking.
Texts names_of(const std::vector<FtsResult>& hits) {
  Texts out;
  for (const FtsResult& hit : hits) out.push_back(hit.name);
  return out;
}

std::vector<double> scores_of(const std::vector<FtsResult>& hits) {
  std::vector<double> out;
  for (const FtsResult& hit : hits) out.push_back(hit.score);
  return out;
}

// Adds a way to store many plain function nodes in one file with predictable qualified names.
class SymbolSearch : public IndexDbTest {
 protected:
  void add_names(std::string_view path, const Texts& names) {
    std::vector<CodeNode> nodes;
    // Each node keeps make_node's defaults: a "fn name()" signature, no docstring, start row 0.
    for (const std::string& name : names) nodes.push_back(make_node(fqn_of(path, name), name));
    add_file(path, nodes);
  }
  // For example "pricing.ts" and "render" give "pricing::render"; a path without a dot has find
  // return npos, so substr keeps the whole path.
  static std::string fqn_of(std::string_view path, std::string_view name) {
    return std::string(path.substr(0, path.find('.'))) + "::" + std::string(name);
  }
};

// The query words sit in the name of parse_config, the signature of apply and the docstring of
// load; the expected order shows that a name hit ranks above a signature hit, and a signature hit
// above a docstring hit. render holds neither word and is left out.
TEST_F(SymbolSearch, FullTextHitsComeBestFirstWithColumnWeights) {
  CodeNode by_name = make_node("cfg::parse_config", "parse_config");
  CodeNode by_doc = make_node("cfg::load", "load");
  by_doc.docstring = "Reads the file and hands it to the config parser.";
  CodeNode by_signature = make_node("cfg::apply", "apply");
  by_signature.signature = "fn apply(config: Config)";
  CodeNode unrelated = make_node("cfg::render", "render");
  add_file("cfg.ts", {by_name, by_doc, by_signature, unrelated});

  auto hits = store::search::fts_search(db(), "parse config", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"parse_config", "apply", "load"}));
  const std::vector<double> scores = scores_of(*hits);
  // Scores rise along the list and the last one is below zero, so the best hit has the lowest
  // score.
  EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end()));
  EXPECT_LT(scores.back(), 0.0);
  // The kind comes back as the text "function", and the file path is the stored path of the node's
  // file.
  EXPECT_EQ((*hits)[0], (FtsResult{"cfg::parse_config", scores[0], "parse_config",
                                   "fn parse_config()", "function", "cfg.ts"}));

  // A limit of 1 keeps only the best hit rather than an arbitrary one.
  hits = store::search::fts_search(db(), "parse config", repo_id_, 1);
  ASSERT_TRUE(hits);
  EXPECT_EQ(names_of(*hits), Texts{"parse_config"});
  // parseConfig expands to parseConfig OR parse_config OR parse OR config.
  hits = store::search::fts_search(db(), "parseConfig", repo_id_, 10);
  ASSERT_TRUE(hits);
  EXPECT_EQ(names_of(*hits).front(), "parse_config");
}

TEST_F(SymbolSearch, FullTextSearchesTheFirstPiecesOfALongTextOnly) {
  add_file("cfg.ts", {make_node("cfg::parse_config", "parse_config")});
  std::string text;
  // kMaxFtsTerms - 1 copies of "zzq" put "config" at position kMaxFtsTerms, the last piece still
  // searched.
  for (size_t i = 0; i + 1 < store::search::kMaxFtsTerms; ++i) text += "zzq ";
  auto hits = store::search::fts_search(db(), text + "config", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), Texts{"parse_config"});
  // One piece further, repeated pieces counted, the word is past the bound.
  hits = store::search::fts_search(db(), text + "zzq config", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  // "zzq" matches nothing, so an empty result shows that "config" was dropped, not outranked.
  EXPECT_EQ(names_of(*hits), Texts{});
}

// "the" would prefix-match the_thing and "what" equals a stored name, so an empty result proves
// that no usable term means no fallback either.
TEST_F(SymbolSearch, OnlyStopWordsGiveNothingWithoutFallback) {
  add_names("a.ts", {"the_thing", "what"});
  for (std::string_view query : {"the", "what is the", "  ", "?!", ""}) {
    SCOPED_TRACE(query);
    auto hits = store::search::fts_search(db(), query, repo_id_, 10);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_TRUE(hits->empty());
  }
}

// No full-text entry answers "zz", so the hits come from the name-prefix fallback; zzbottom
// precedes zztop by qualified name, and each fallback hit scores 1.0.
TEST_F(SymbolSearch, NoFullTextRowFallsBackToTheRawNamePrefix) {
  add_names("a.ts", {"zztop", "zzbottom", "the xylophone", "other"});
  log::ScopedCapture capture;
  auto hits = store::search::fts_search(db(), "zz", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"zzbottom", "zztop"}));
  EXPECT_EQ(scores_of(*hits), (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(capture.lines().empty());  // the fallback's line is at DEBUG, below the threshold
  // The raw query, space included, is the prefix.
  hits = store::search::fts_search(db(), "the x", repo_id_, 10);
  ASSERT_TRUE(hits);
  EXPECT_EQ(names_of(*hits), Texts{"the xylophone"});
  // The caller's limit also holds on the fallback path.
  hits = store::search::fts_search(db(), "zz", repo_id_, 1);
  EXPECT_EQ(hits->size(), 1u);
}

// The files gzip.go and decoder.py make "gzip" and "json" parts of the qualified names, which are
// indexed beside the names.
TEST_F(SymbolSearch, WordsInsideNamesAreFound) {
  add_names("pricing.ts", {"applyDiscount", "apply_discount", "DiscountPolicy", "render"});
  add_names("gzip.go", {"readHeader"});
  add_names("decoder.py", {"json.dumps"});
  // The cases cover a camelCase piece, two words, the snake_case and camelCase spellings, a
  // sentence mostly of stop words, and a word after a dot.
  const std::pair<std::string_view, Texts> cases[] = {
      {"discount", {"DiscountPolicy", "applyDiscount", "apply_discount"}},
      {"apply discount", {"applyDiscount", "apply_discount"}},
      {"apply_discount", {"applyDiscount", "apply_discount"}},
      {"applyDiscount", {"applyDiscount", "apply_discount"}},
      {"where is the gzip header parsed", {"readHeader"}},
      {"dumps", {"json.dumps"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    auto hits = store::search::fts_search(db(), query, repo_id_, 10);
    ASSERT_TRUE(hits) << hits.error();
    Texts names = names_of(*hits);
    // Sorted because only the set of hits is under test here, not their ranking.
    std::sort(names.begin(), names.end());
    // Every word form finds the same symbols; "apply discount" asks for both words.
    if (query != "discount") std::erase(names, "DiscountPolicy");
    EXPECT_EQ(names, expected);
  }
}

// The docstring holds every query word, memberHeader holds two of them and stream one, so the
// expected order follows how many words each node matches.
TEST_F(SymbolSearch, DocSentenceOutranksANameHoldingTwoOfItsWords) {
  CodeNode documented = make_node("gunzip::decodePrelude", "decodePrelude");
  documented.docstring = "Reads the gzip member header from the stream and checks its magic.";
  std::vector<CodeNode> nodes = {documented, make_node("gunzip::memberHeader", "memberHeader"),
                                 make_node("gunzip::stream", "stream")};
  for (int i = 0; i < 20; ++i) {  // enough rows for the words' rarity to mean something
    CodeNode other = make_node(fmt::format("other::unrelated{}", i), fmt::format("unrelated{}", i));
    other.docstring = fmt::format("Does thing number {}.", i);
    nodes.push_back(other);
  }
  add_file("gunzip.go", nodes);
  auto hits =
      store::search::fts_search(db(), "reads the gzip member header from the stream", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"decodePrelude", "memberHeader", "stream"}));
}

// NOT, NEAR, AND, quotes, "*" and ":" have a meaning in full-text query syntax; each query must
// still run without error, with these words and signs taken as text.
TEST_F(SymbolSearch, RegressionOperatorWordsDoNotBreakTheMatch) {
  CodeNode node = make_node("c::invalidate", "invalidate");
  node.docstring = "Drops the cache entry.";
  add_file("c.ts", {node, make_node("c::near", "near")});
  for (std::string_view query : {"why is the cache NOT invalidated", "NEAR cache", "cache AND NOT",
                                 "\"cache\"", "cache*", "cache:", "NOT"}) {
    SCOPED_TRACE(query);
    auto hits = store::search::fts_search(db(), query, repo_id_, 10);
    ASSERT_TRUE(hits) << hits.error();
  }
  // Only the docstring of invalidate mentions the cache, so it alone matches; the node named near
  // is not returned.
  auto hits = store::search::fts_search(db(), "why is the cache NOT invalidated", repo_id_, 10);
  EXPECT_EQ(names_of(*hits), Texts{"invalidate"});
}

// The full-text row 9999 has no node row behind it, so a hit on "ghost" must be dropped instead of
// coming back with empty fields.
TEST_F(SymbolSearch, FullTextEntryWithoutANodeRowIsNeverReturned) {
  add_names("a.ts", {"real"});
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(),
                                  "INSERT INTO nodes_fts(rowid, fqn, name, signature, docstring) "
                                  "VALUES (9999, 'ghost', 'ghost', 'fn ghost()', NULL)"));
  auto hits = store::search::fts_search(db(), "ghost", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_TRUE(hits->empty());
}

// Both repositories hold a symbol named "shared"; searching the second must give only its own.
TEST_F(SymbolSearch, FullTextStaysWithinTheRepository) {
  add_names("a.ts", {"shared"});
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  add_file("b.ts", {make_node("b::shared", "shared")}, {}, other);
  auto hits = store::search::fts_search(db(), "shared", other, 10);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].fqn, "b::shared");
}

// "PARS" finds Parser and parse but not sparse, so the match ignores ASCII case and anchors at the
// start; "p_" finds p_x but not pax, so "_" is not a one-character wildcard.
TEST_F(SymbolSearch, NamePrefixIgnoresAsciiCaseAndTakesWildcardsLiterally) {
  add_names("a.ts", {"Parser", "parse", "sparse", "p_x", "pax", "100%", "1000"});
  EXPECT_EQ(names_of(store::search::search_by_name(db(), "PARS", repo_id_, 10).value()),
            (Texts{"Parser", "parse"}));
  EXPECT_EQ(names_of(store::search::search_by_name(db(), "p_", repo_id_, 10).value()),
            Texts{"p_x"});
  EXPECT_EQ(names_of(store::search::search_by_name(db(), "100%", repo_id_, 10).value()),
            Texts{"100%"});
  // No name starts with "%" or a backslash, so both must give nothing instead of matching
  // everything or failing on a dangling escape.
  EXPECT_TRUE(store::search::search_by_name(db(), "%", repo_id_, 10).value().empty());
  EXPECT_TRUE(store::search::search_by_name(db(), "\\", repo_id_, 10).value().empty());
  // An empty prefix matches every name, so the limit alone decides the count.
  EXPECT_EQ(store::search::search_by_name(db(), "", repo_id_, 3).value().size(), 3u);
}

// The name-prefix search finds few hits through the name index and many by walking the nodes in
// qualified-name order: either way the rows and order of the plain statement's walk.
TEST_F(SymbolSearch, NamePrefixGivesTheRowsOfTheWalkInItsOrder) {
  // The names mix case, LIKE wildcards, a backslash, two-byte UTF-8 letters, a leading underscore
  // or digit, and the DEL byte.
  add_names("z.ts", {"getAlpha", "GetBeta", "getgamma", "get_x", "ge", "Get", "getalphA"});
  add_names("a.ts", {"getZeta", "GETTER", "got", "get%", "get\\x", "Ab", "aB"});
  add_names("m.ts", {"\xc3\xbc"
                     "ber",
                     "\xc3\x9c"
                     "ber_x",
                     "1abc", "_private", "__dunder", "g\x7f"});
  // More hits than the index path sorts: the walk answers "dense".
  Texts dense;
  // 7919 shares no factor with 1100, so i * 7919 % 1100 visits each of 0 to 1099 once, out of
  // order: i = 1 gives 7919 - 7700 = 219, so dense_219 is stored second.
  for (int i = 0; i < 1100; ++i) dense.push_back("dense_" + std::to_string(i * 7919 % 1100));
  add_names("d.ts", dense);
  // Another repository with a "get" name checks that neither path leaks rows across repositories.
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  add_file("o.ts", {make_node("o::getAlpha", "getAlpha"), make_node("o::getOther", "getOther")}, {},
           other);

  // The reference answer: the plain statement run directly with the repository, the escaped prefix
  // plus "%", and the limit, read in its own row order.
  const auto walk = [&](std::string_view prefix, int64_t limit) {
    auto stmt = DatabaseTestAccess::prepare(db(), store::search::kNamePrefixStatement);
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind_int64(1, repo_id_)
        .bind_text(2, store::like::escape(prefix) + "%")
        .bind_int64(3, limit);
    Texts fqns;
    while (stmt->step().value()) fqns.push_back(stmt->column_text(0).value());
    return fqns;
  };
  // The prefixes include case variants, wildcards, a backslash, single UTF-8 lead bytes, DEL, a
  // prefix with thousands of hits ("dense"), and one with an embedded NUL, made as a four-byte
  // string_view.
  for (std::string_view prefix : std::initializer_list<std::string_view>{
           "",      "g",        "G",        "get",      "GET",      "get_",
           "get%",  "get\\",    "ge",       "getA",     "GETALPHA", "getAlphaX",
           "ab",    "\xc3\xbc", "\xc3\x9c", "_",        "__",       "1",
           "g\x7f", "dense",    "dense_1",  "DENSE_10", "x",        std::string_view("ge\0t", 4)}) {
    // 2000 is above the stored count and -1 reaches the statement's LIMIT, where SQLite reads a
    // negative value as no limit.
    for (int64_t limit : {1, 3, 20, 2000, -1}) {
      SCOPED_TRACE(std::string(prefix) + " limit " + std::to_string(limit));
      auto hits = store::search::search_by_name(db(), prefix, repo_id_, limit);
      ASSERT_TRUE(hits) << hits.error();
      Texts fqns;
      for (const FtsResult& hit : *hits) fqns.push_back(hit.fqn);
      EXPECT_EQ(fqns, walk(prefix, limit));
    }
  }
}

// The prefix pass runs every term with the full limit and cuts only at the end: at limit 3 parse's
// three rows fill the list, and at limit 4 configA follows them, so a term's rows are not shared
// out among the terms.
TEST_F(SymbolSearch, FuzzyPrefixPassTakesFullLimitPerTermThenCuts) {
  add_names("a.ts", {"parseA", "parseB", "parseC", "configA", "configB", "configC"});
  auto hits = store::search::fuzzy_search(db(), "parse config", repo_id_, 3);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"parseA", "parseB", "parseC"}));
  EXPECT_EQ(scores_of(*hits), (std::vector<double>{1.0, 1.0, 1.0}));
  hits = store::search::fuzzy_search(db(), "parse config", repo_id_, 4);
  EXPECT_EQ(names_of(*hits), (Texts{"parseA", "parseB", "parseC", "configA"}));
}

// parser is a prefix hit at 1.0, subparser a substring hit at 0.7, and praseTree is reached only
// by an edit variant of "parse", at 0.5; parser also contains "parse" as a substring but is listed
// once, with its first score.
TEST_F(SymbolSearch, FuzzyListsANameOnceWithTheScoreOfItsFirstPass) {
  add_names("a.ts", {"parser", "subparser", "praseTree"});
  auto hits = store::search::fuzzy_search(db(), "parse", repo_id_, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"parser", "subparser", "praseTree"}));
  EXPECT_EQ(scores_of(*hits), (std::vector<double>{1.0, 0.7, 0.5}));
  EXPECT_EQ((*hits)[2].fqn, "a::praseTree");
  EXPECT_EQ((*hits)[2].file_path, "a.ts");
  EXPECT_EQ((*hits)[2].kind, "function");
  EXPECT_EQ((*hits)[2].signature, "fn praseTree()");
}

// The substring pass sees parseA and parseB again before xparse; rows already taken must not count
// toward the limit of 3, or xparse would be missed.
TEST_F(SymbolSearch, RegressionFuzzySubstringHitsAreNotLostToTakenRows) {
  add_names("a.ts", {"parseA", "parseB", "xparse"});
  auto hits = store::search::fuzzy_search(db(), "parse", repo_id_, 3);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(names_of(*hits), (Texts{"parseA", "parseB", "xparse"}));
  EXPECT_EQ(scores_of(*hits), (std::vector<double>{1.0, 1.0, 0.7}));
}

// "abt" has three bytes, so its edit variants find bat_thing and xab at 0.5 each.
TEST_F(SymbolSearch, FuzzyEditVariantsOnlyForTermsOfThreeToThirtyTwoBytes) {
  const std::string q30(30, 'q');
  add_names("a.ts", {"bat_thing", "xab", "xy" + q30, "xy" + q30 + "q"});
  // "ab" has two bytes: prefix and substring passes only, so "bat_thing" is not found.
  EXPECT_EQ(names_of(store::search::fuzzy_search(db(), "ab", repo_id_, 10).value()), Texts{"xab"});
  // "yx" plus thirty q's is 32 bytes, and swapping its first two bytes gives "xy" plus thirty q's,
  // found inside both long names; one byte more and the term gets no variants, so nothing matches.
  auto hits = store::search::fuzzy_search(db(), "abt", repo_id_, 10).value();
  EXPECT_EQ(names_of(hits), (Texts{"bat_thing", "xab"}));
  EXPECT_EQ(scores_of(hits), (std::vector<double>{0.5, 0.5}));
  // 32 bytes take part in pass 3, 33 bytes do not.
  EXPECT_EQ(names_of(store::search::fuzzy_search(db(), "yx" + q30, repo_id_, 10).value()),
            (Texts{"xy" + q30, "xy" + q30 + "q"}));
  EXPECT_TRUE(store::search::fuzzy_search(db(), "yx" + q30 + "q", repo_id_, 10).value().empty());
}

// "a_c" must not match abc, "%" must not match every name, and a limit of 0 gives nothing even
// though "abc" is stored.
TEST_F(SymbolSearch, RegressionFuzzyPatternsMatchTheirCharactersLiterally) {
  add_names("a.ts", {"abc", "a_c_x", "percent"});
  EXPECT_EQ(names_of(store::search::fuzzy_search(db(), "a_c", repo_id_, 10).value()),
            Texts{"a_c_x"});
  EXPECT_TRUE(store::search::fuzzy_search(db(), "%", repo_id_, 10).value().empty());
  EXPECT_TRUE(store::search::fuzzy_search(db(), "x", repo_id_, 10).value().empty());
  EXPECT_TRUE(store::search::fuzzy_search(db(), "abc", repo_id_, 0).value().empty());
}

// The fuzzy search matches names in memory; the LIKE statement it stands for, run with the same
// row-taking rules, must give the same hits in the same order.
TEST_F(SymbolSearch, FuzzyInMemoryMatchingEqualsTheLikeStatement) {
  const Texts words = {"parse", "Parser", "config", "load", "save", "render", "prase",
                       "conf",  "fig",    "LOAD",   "ad",   "Save", "xparse", "pa_se"};
  // Five files of names made by joining word pairs; for file 0 and i = 1, words[1] + words[7]
  // gives "Parserconf" and words[4] + "_0" gives "save_0", while i values where (i + file) % 3 is
  // 0 are skipped.
  for (int file = 0; file < 5; ++file) {
    Texts names;
    for (size_t i = 0; i < words.size(); ++i) {
      if ((i + static_cast<size_t>(file)) % 3 == 0) continue;
      names.push_back(words[i] + words[(i * 7 + static_cast<size_t>(file)) % words.size()]);
      names.push_back(words[(i + 3) % words.size()] + "_" + std::to_string(file));
    }
    add_names("f" + std::to_string(file) + ".ts", names);
  }
  // A "parse" symbol in another repository must never reach the answer.
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  add_file("o.ts", {make_node("o::parse", "parse")}, {}, other);

  // Builds the fuzzy answer from the LIKE statement: a prefix pass that reads each term's rows up
  // to the limit, a substring pass and an edit-variant pass that read without a row bound and stop
  // once the list is full, then a cut to the limit.
  auto reference = [&](std::string_view query, int64_t limit) {
    std::vector<std::pair<std::string, double>> hits;
    std::unordered_set<std::string> taken;
    const auto run = [&](const std::string& pattern, double score, bool until_full,
                         int64_t row_limit) {
      auto stmt = DatabaseTestAccess::prepare(db(), store::search::kFuzzyStatement);
      stmt->bind_int64(1, repo_id_).bind_text(2, pattern).bind_int64(3, row_limit);
      while (stmt->step().value()) {
        // The full check runs before each row is taken, so the later passes stop at the limit; the
        // prefix pass skips it and may run past the limit across terms until the final resize.
        if (until_full && static_cast<int64_t>(hits.size()) >= limit) break;
        std::string fqn = stmt->column_text(0).value();
        // taken holds qualified names, so a name keeps the score of the first pass that found it.
        if (taken.insert(fqn).second) hits.emplace_back(fqn, score);
      }
    };
    const Texts terms = store::search::lookup_terms(query, 8);
    for (const std::string& t : terms) run(store::like::escape(t) + "%", 1.0, false, limit);
    for (const std::string& t : terms) {
      run("%" + store::like::escape(t) + "%", 0.7, true, -1);
    }
    for (const std::string& t : terms) {
      // Edit variants apply only to terms of 3 to 32 bytes, as in fuzzy_search.
      if (t.size() < 3 || t.size() > 32) continue;
      for (const std::string& v : store::search::generate_edit_variants(t)) {
        if (static_cast<int64_t>(hits.size()) >= limit) break;
        run("%" + store::like::escape(v) + "%", 0.5, true, -1);
      }
    }
    if (static_cast<int64_t>(hits.size()) > limit) hits.resize(static_cast<size_t>(limit));
    return hits;
  };

  for (std::string_view query : {"parse", "parseConfig", "load save", "conf_fig", "PRASE", "ad",
                                 "render_2", "gif", "xyz", "pa_se", "sav"}) {
    for (int64_t limit : {1, 2, 3, 5, 8, 20, 200}) {
      SCOPED_TRACE(std::string(query) + " limit " + std::to_string(limit));
      auto hits = store::search::fuzzy_search(db(), query, repo_id_, limit);
      ASSERT_TRUE(hits) << hits.error();
      std::vector<std::pair<std::string, double>> got;
      for (const FtsResult& hit : *hits) got.emplace_back(hit.fqn, hit.score);
      EXPECT_EQ(got, reference(query, limit));
    }
  }
}

// The fuzzy scan statement must get the same plan as the LIKE statement, so the in-memory matching
// reads the same rows in the same order.
TEST_F(SymbolSearch, FuzzyScanHasTheQueryPlanOfTheLikeStatement) {
  const auto plan = [&](std::string_view sql) {
    auto stmt = DatabaseTestAccess::prepare(db(), "EXPLAIN QUERY PLAN " + std::string(sql));
    EXPECT_TRUE(stmt) << stmt.error();
    Texts details;
    while (stmt->step().value()) details.push_back(stmt->column_text(3).value());
    return details;
  };
  const Texts like_plan = plan(store::search::kFuzzyStatement);
  // A non-empty plan keeps two empty plans from passing as equal.
  EXPECT_FALSE(like_plan.empty());
  EXPECT_EQ(plan(store::search::kFuzzyScanStatement), like_plan);
}

TEST_F(SymbolSearch, SuggestionsByDistanceThenStatementOrder) {
  add_names("a.ts", {"Parse", "parsex", "pars", "parsexy", "parsexyz", "prase", "unrelated",
                     "pARSE", "parsexyzw"});
  // Distances 1, 1, 2, 2, 3; names at the same distance keep the statement's order (by name).
  // Names equal to the query apart from case, and names 4 or more edits away, are left out.
  const Texts expected = {"pars", "parsex", "parsexy", "prase", "parsexyz"};
  // Parse and pARSE equal the query apart from case, giving distance 0, and parsexyzw is 4 edits
  // away, so all three are left out.
  EXPECT_EQ(store::search::suggest_corrections(db(), "parse", repo_id_, 10).value(), expected);
  // The query is lowered as well, so upper case gives the same answer.
  EXPECT_EQ(store::search::suggest_corrections(db(), "PARSE", repo_id_, 10).value(), expected);
  EXPECT_EQ(store::search::suggest_corrections(db(), "parse", repo_id_, 4).value(),
            (Texts{"pars", "parsex", "parsexy", "prase"}));
  EXPECT_TRUE(store::search::suggest_corrections(db(), "parse", repo_id_, 0).value().empty());
  // No stored name lies within 3 edits of "été" until étés is added; étés then counts as 1 edit
  // away, so É is lowered to é before the distance is taken.
  EXPECT_EQ(store::search::suggest_corrections(db(), "ÉTÉ", repo_id_, 10).value(), Texts{});
  add_names("b.ts", {"étés"});
  EXPECT_EQ(store::search::suggest_corrections(db(), "ÉTÉ", repo_id_, 10).value(), Texts{"étés"});
}

// The suggestions read the names of every repository from the name index and order the ones
// they keep by each name's first qualified name in this repository: the names, and the order,
// of the repository's own walk.
TEST_F(SymbolSearch, SuggestionsAreTheNamesOfTheWalkInItsOrder) {
  add_names("z.ts", {"pars", "parsex", "Parsec", "prase", "ab", "x", "parse"});
  add_names("a.ts", {"parsey", "parsex", "spars", "aB", "y", "\xc3\xa9t\xc3\xa9s"});
  add_names("m.ts", {"parsexyz", "arse", "PARSE_", "b", "xy"});
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  // parsed is one edit from "parse" but belongs to another repository, so it must not be suggested
  // here.
  add_file("o.ts", {make_node("o::parsed", "parsed"), make_node("o::pars", "pars")}, {}, other);

  // The reference answer: the repository's names from kNamesStatement, each kept at a lowered edit
  // distance of 1 to 3, stable-sorted so names at the same distance keep the statement's order,
  // then cut to max.
  const auto walk = [&](std::string_view query, size_t max) {
    auto stmt = DatabaseTestAccess::prepare(db(), store::search::kNamesStatement);
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind_int64(1, repo_id_);
    std::vector<std::pair<size_t, std::string>> kept;
    while (stmt->step().value()) {
      std::string name = stmt->column_text(0).value();
      const size_t distance =
          store::search::edit_distance(text::to_lower(query), text::to_lower(name));
      if (distance >= 1 && distance <= 3) kept.emplace_back(distance, std::move(name));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Texts names;
    for (size_t i = 0; i < kept.size() && i < max; ++i) names.push_back(kept[i].second);
    return names;
  };
  for (std::string_view query :
       {"parse", "PARSE", "pars", "x", "ab", "\xc3\x89T\xc3\x89", "zzzzzz"}) {
    // A max of 0 must give an empty list, and 100 is more than the names kept.
    for (size_t max : {0, 1, 3, 100}) {
      SCOPED_TRACE(std::string(query) + " max " + std::to_string(max));
      auto names = store::search::suggest_corrections(db(), query, repo_id_, max);
      ASSERT_TRUE(names) << names.error();
      EXPECT_EQ(*names, walk(query, max));
    }
  }
  // One edit away, by first qualified name: a::parsex (z.ts has one too), a::parsey, m::PARSE_,
  // m::arse, then z::Parsec and z::pars.
  EXPECT_EQ(store::search::suggest_corrections(db(), "parse", repo_id_, 4).value(),
            (Texts{"parsex", "parsey", "PARSE_", "arse"}));
}

}  // namespace
}  // namespace tw
