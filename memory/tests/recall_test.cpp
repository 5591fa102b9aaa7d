/*
 * Tests recall. sanitize_fts and match_text turn free text into an OR of FTS5 quoted strings, and
 * search_memory runs over saved observations. A query splits into words at every character other
 * than alphanumerics, ':' and '_'. A word with "::" adds a phrase joined by spaces, then its
 * parts. Consecutive repeats are dropped, and operator words stay literal. match_text also drops
 * every repeat, stops at 128 distinct terms by default, and cuts each phrase to 16 tokens. Search
 * ranks the best match first, then the newest. It honours the limit, leaves stale rows out unless
 * asked, skips unreadable rows, and returns step and missing-table errors.
 */
#include "tw/memory/recall.h"

#include "tw/memory/session.h"
#include "tw/store/db.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include "session_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tw::memory {
namespace {

using tw::testing::TempRepo;

struct SanitizeCase {
  const char* query;
  const char* expected;
};

TEST(SanitizeFts, TermsAreFts5Strings) {
  // "Foo::bar" yields the phrase with "::" turned into a space, then each part. "a a b" drops the
  // second 'a', but "a b a" keeps both, because only consecutive repeats are dropped. "::Foo::"
  // keeps the spaces inside its phrase, while the parts are trimmed and empty ones are skipped.
  // "a:::b" splits at the first "::", leaving ":b". Quotes, '*', '^' and parentheses end words and
  // so never reach FTS5. Invalid bytes, tabs and Unicode spaces split words; non-ASCII letters and
  // digits stay inside them.
  constexpr SanitizeCase kCases[] = {
      {"Foo::bar baz", R"("Foo bar" OR "Foo" OR "bar" OR "baz")"},
      {"fix the parser!!", R"("fix" OR "the" OR "parser")"},
      {"", ""},
      {"  !!! (...) -- ", ""},
      {"a:b", R"("a:b")"},
      {"foo AND", R"("foo" OR "AND")"},
      {"NOT x OR y", R"("NOT" OR "x" OR "OR" OR "y")"},
      {"NEAR(a b)", R"("NEAR" OR "a" OR "b")"},
      {"TypeError: x is undefined", R"("TypeError:" OR "x" OR "is" OR "undefined")"},
      {R"(say "hi" content:* ^x)", R"("say" OR "hi" OR "content:" OR "x")"},
      {"a a b", R"("a" OR "b")"},
      {"a b a", R"("a" OR "b" OR "a")"},
      {"x::x", R"("x x" OR "x")"},
      {"a::b::a", R"("a b a" OR "a" OR "b" OR "a")"},
      {"::Foo::", R"(" Foo " OR "Foo")"},
      {"a:::b", R"("a :b" OR "a" OR ":b")"},
      {"snake_case __", R"("snake_case" OR "__")"},
      {"caf\u00e9\u00a0na\u00efve\u3000\u0661\u0662",
       "\"caf\u00e9\" OR \"na\u00efve\" OR \"\u0661\u0662\""},
      {"ab\xff\xfe"
       "cd\tef\n\ngh",
       R"("ab" OR "cd" OR "ef" OR "gh")"},
      // Other characters part words, as the index's tokenizer reads the notes.
      {"rate-limit", R"("rate" OR "limit")"},
      {"ts/cart.ts", R"("ts" OR "cart" OR "ts")"},
      {"src/a.ts:12", R"("src" OR "a" OR "ts:12")"},
      {"a::b-c", R"("a b" OR "a" OR "b" OR "c")"},
      {"std.io::Read", R"("std" OR "io Read" OR "io" OR "Read")"},
      {"x--x", R"("x")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(recall::sanitize_fts(c.query), c.expected);
  }
}

// Unlike sanitize_fts, match_text drops every repeat, so "a b a" gives two terms. In "x::x y", the
// phrase "x x" and the part "x" are distinct terms.
TEST(MatchText, FirstDistinctTermsOnly) {
  EXPECT_EQ(recall::match_text("a b a"), R"("a" OR "b")");
  EXPECT_EQ(recall::match_text("x::x y"), R"("x x" OR "x" OR "y")");
  EXPECT_EQ(recall::match_text("a b c", 2), R"("a" OR "b")");
  // A zero limit returns empty before the query is read.
  EXPECT_EQ(recall::match_text("a b c", 0), "");

  std::string many;
  std::string expected;
  // expected holds w0 through w127 joined by " OR ": with no limit given, the 200-word query stops
  // after 128 distinct terms.
  for (int i = 0; i < 200; ++i) {
    many += "w" + std::to_string(i) + " ";
    if (i < 128) expected += (i ? " OR \"w" : "\"w") + std::to_string(i) + "\"";
  }
  EXPECT_EQ(recall::match_text(many), expected);

  // Repeats cost no term: a few distinct words among a million repeats all count.
  std::string repeats;
  // A repeat is checked against the set of terms already seen before it could count, so a million
  // repeats of 'a' and 'b' never use up the budget and 'c' still appears.
  for (int i = 0; i < 500000; ++i) repeats += "a b ";
  repeats += "c";
  EXPECT_EQ(recall::match_text(repeats), R"("a" OR "b" OR "c")");
}

// Each term keeps its first 16 tokens (runs of alphanumerics), however long the word that
// gave it: a 100 KB snake_case word is one short phrase, not 50,000 tokens to match.
TEST(MatchText, PhrasesKeepTheirFirstTokens) {
  // Builds first, then the separator and "t1" through "t<count-1>"; for example, joined("t0", "_",
  // 3) is "t0_t1_t2".
  const auto joined = [](std::string_view first, std::string_view separator, size_t count) {
    std::string out(first);
    for (size_t i = 1; i < count; ++i) out += std::string(separator) + "t" + std::to_string(i);
    return out;
  };
  std::string parts;
  // " OR \"t0\"" through " OR \"t19\"": the parts of a "::" term are not cut, only the joined
  // phrase is.
  for (size_t i = 0; i < 20; ++i) parts += " OR \"t" + std::to_string(i) + "\"";
  struct Case {
    std::string query;
    std::string expected;
  };
  // The cut falls where the 17th token would begin, so 17 underscore-joined tokens keep
  // "t0_..._t15_", separator included. Leading "__" is kept, since underscores belong to no token.
  // For 20 "::"-joined tokens, the phrase ends "t15 " and all 20 parts follow.
  const Case cases[] = {
      {joined("t0", "_", 16), "\"" + joined("t0", "_", 16) + "\""},
      {joined("t0", "_", 17), "\"" + joined("t0", "_", 16) + "_\""},
      {joined("t0", "_", 50000), "\"" + joined("t0", "_", 16) + "_\""},
      {joined("t0", ":", 30), "\"" + joined("t0", ":", 16) + ":\""},
      {"__" + joined("t0", "__", 40) + "__", "\"__" + joined("t0", "__", 16) + "__\""},
      {joined("t0", "::", 20), "\"" + joined("t0", " ", 16) + " \"" + parts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 80));
    EXPECT_EQ(recall::match_text(c.query), c.expected);
  }
}

class Recall : public ::testing::Test {
 protected:
  SessionManager open_session() { return tw::memory::open_session(dir_); }

  // Returns -1 after recording the failure, so a failed save does not stop the test.
  static int64_t save(SessionManager& session, std::string_view content) {
    auto id = session.save_observation("insight", content, {});
    EXPECT_TRUE(id) << id.error();
    return id.value_or(-1);
  }

  // total must equal the number of observations returned.
  static std::vector<int64_t> ids(const Result<MemorySearchResult, DbError>& found) {
    EXPECT_TRUE(found) << found.error();
    std::vector<int64_t> out;
    if (!found) return out;
    for (const Observation& obs : found->observations) out.push_back(obs.id);
    EXPECT_EQ(found->total, out.size());
    return out;
  }

  TempRepo dir_;
};

TEST_F(Recall, MatchesWordStemsAndNeverReadsQuerySyntax) {
  auto session = open_session();
  const int64_t parsing = save(session, "Parsing fails on empty input files");
  const int64_t type_error = save(session, "TypeError: x is undefined in render()");
  const int64_t scoped = save(session, "Foo bar owns the cache of Config::load");
  const int64_t operators = save(session, "Use AND and OR carefully, NOT never");
  const int64_t limits = save(session, "The rate-limit of checkout lives in ts/cart.ts");

  struct Case {
    const char* query;
    std::vector<int64_t> expected;
  };
  // Words match by stem: "parse", "parsed inputs" and "file" find the note with "Parsing" and
  // "files". "a:b" stays one quoted string and finds nothing. "foo AND" finds both the "Foo bar"
  // note and the note with "AND", because AND is a plain word here. Separators in a query split it
  // as the notes were split, so "checkout/rate" finds the rate-limit note.
  const Case cases[] = {
      {"parse", {parsing}},
      {"parsed inputs", {parsing}},
      {"file", {parsing}},
      {"TypeError: x is undefined", {type_error}},
      {"undefined", {type_error}},
      {"Foo::bar", {scoped}},
      {"config::loading", {scoped}},
      {"a:b", {}},
      {"foo AND", {scoped, operators}},
      {"NOT", {operators}},
      {"zzz qqq", {}},
      // A note is found by the words it holds, however they are joined.
      {"rate-limit", {limits}},
      {"ts/cart.ts", {limits}},
      {"cart.ts", {limits}},
      {"limit", {limits}},
      {"checkout/rate", {limits}},
      {"?!", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto found = ids(session.search_memory(c.query, 10, /*include_stale=*/false));
    // Several hits are sorted, so only the set of hits is compared.
    if (c.expected.size() > 1) std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected);
  }
}

TEST_F(Recall, BestMatchFirstThenNewestAndAtMostTheLimit) {
  auto session = open_session();
  const int64_t once = save(session, "cache lookups are slow when the index grows large over time");
  const int64_t twice = save(session, "cache cache");
  const int64_t same_a = save(session, "cache misses");
  const int64_t same_b = save(session, "cache misses");

  // "cache cache" ranks first by holding the term twice in a short note. The two identical notes
  // tie on rank and fall back to newest first, so same_b precedes same_a. The long note ranks
  // last.
  EXPECT_EQ(ids(session.search_memory("cache", 10, false)),
            (std::vector<int64_t>{twice, same_b, same_a, once}));
  EXPECT_EQ(ids(session.search_memory("cache", 2, false)), (std::vector<int64_t>{twice, same_b}));
  // A limit of zero returns no rows.
  EXPECT_EQ(ids(session.search_memory("cache", 0, false)), std::vector<int64_t>{});
  // A limit beyond the signed 64-bit range is no limit, not a negative one.
  EXPECT_EQ(ids(session.search_memory("cache", UINT64_MAX, false)).size(), 4u);
}

TEST_F(Recall, FindsEarlierSessionsAndLeavesStaleOutUnlessAsked) {
  int64_t earlier = 0;
  {
    // The first session closes before the second opens, so its note lives only in the shared
    // database file.
    auto first = open_session();
    earlier = save(first, "the watcher drops events under load");
  }
  auto session = open_session();
  const int64_t stale = save(session, "the watcher debounce is 2 seconds");
  // is_stale 7 counts as stale, as any nonzero flag does.
  ASSERT_TRUE(DatabaseTestAccess::execute(
      session.db(), "UPDATE observations SET is_stale = 7 WHERE id = ?1", {stale}));

  EXPECT_EQ(ids(session.search_memory("watcher", 10, false)), std::vector<int64_t>{earlier});
  auto all = ids(session.search_memory("watcher", 10, true));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int64_t>{earlier, stale}));

  // The listing sees only this session's note, while search spans all sessions.
  auto listed = session.get_session_observations(/*include_stale=*/true, 10);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, stale);
  EXPECT_TRUE((*listed)[0].is_stale);
}

TEST_F(Recall, UnreadableRowIsSkipped) {
  auto session = open_session();
  const int64_t good = save(session, "graph cycles");
  const int64_t bad = save(session, "graph nodes");
  // A NULL linked_symbols makes the row unreadable. Search skips it and returns the rest, whereas
  // listings fail on such a row.
  ASSERT_TRUE(DatabaseTestAccess::execute(
      session.db(), "UPDATE observations SET linked_symbols = NULL WHERE id = ?1", {bad}));
  EXPECT_EQ(ids(session.search_memory("graph", 10, false)), std::vector<int64_t>{good});
}

// A failing step used to end the list quietly: a damaged index read as "nothing remembered".
TEST_F(Recall, RegressionStepErrorIsReturned) {
  auto session = open_session();
  save(session, "graph cycles");
  // Overwriting the FTS5 data blocks makes the step fail, and search must return the corruption
  // error rather than an empty result.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      session.db(), "UPDATE observations_fts_data SET block = x'ffffffffffffffff' WHERE id > 10;"));
  auto found = session.search_memory("graph", 10, false);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is_corruption()) << found.error();
}

TEST_F(Recall, MissingTableIsAnError) {
  auto session = open_session();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(session.db(), "DROP TABLE observations_fts;"));
  auto found = session.search_memory("graph", 10, false);
  ASSERT_FALSE(found);
  // The missing table's own message is returned, with no description in front.
  EXPECT_EQ(to_string(found.error()), "no such table: observations_fts");
  // An empty match text touches no table.
  auto nothing = session.search_memory("?! ()", 10, false);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, MemorySearchResult{});
}

}  // namespace
}  // namespace tw::memory
