/*
 * Tests the storage of observations. Linked symbol lists round-trip as compact JSON: reading
 * accepts only a flat array of strings and reads anything else as empty. Further tests cover saved
 * observations reading back with their fields, listings ordered newest first then by highest id,
 * stored integers read as flags, unreadable rows failing a listing with their column-type error,
 * and database errors returned unwrapped. Some rows are written directly through
 * DatabaseTestAccess to set times, flags and sessions that the public API never sets.
 */
#include "tw/memory/observation.h"

#include "tw/memory/session.h"
#include "tw/store/db.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include "session_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::memory {
namespace {

using tw::testing::TempRepo;

// stored is the raw column text; symbols is what reading it must give, which is empty for any
// input that is not exactly one flat array of strings.
struct JsonCase {
  std::string stored;
  std::vector<std::string> symbols;
};

TEST(LinkedSymbols, ReadOnlyAFlatArrayOfStrings) {
  // Whitespace and duplicates are kept. A number, a null, a nested array, a second array after the
  // first, or an unclosed array makes the whole list empty rather than partial. The last case
  // nests 100,000 arrays deep and must still give empty.
  const JsonCase cases[] = {
      {"[]", {}},
      {R"(["a::B","c"])", {"a::B", "c"}},
      {R"( [ "x" , "x" ] )", {"x", "x"}},
      {R"(["\u00e9\n"])", {"\u00e9\n"}},
      {"", {}},
      {"not json", {}},
      {R"("a")", {}},
      {R"({"a":"b"})", {}},
      {R"(["a",1])", {}},
      {R"(["a",null])", {}},
      {R"([["a"]])", {}},
      {R"(["a"] ["b"])", {}},
      {R"(["a")", {}},
      {std::string(100000, '[') + std::string(100000, ']'), {}},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes are traced, since the deep-nesting case is 200,000 bytes long.
    SCOPED_TRACE(c.stored.substr(0, 40));
    EXPECT_EQ(observation::linked_symbols_from_json(c.stored), c.symbols);
  }
}

TEST(LinkedSymbols, WrittenAsCompactJson) {
  EXPECT_EQ(observation::linked_symbols_to_json({}), "[]");
  // The list holds a quote and a backslash that must be escaped, a valid UTF-8 é, and a lone 0xFF
  // byte that is not valid UTF-8.
  const std::vector<std::string> symbols = {"a::B", "say \"hi\"\\", "caf\u00e9", "bad\xff"};
  // Compact means no spaces after commas. The escaped characters gain backslashes, é stays as it
  // is, and the invalid byte is written as U+FFFD rather than failing the write.
  EXPECT_EQ(observation::linked_symbols_to_json(symbols),
            "[\"a::B\",\"say \\\"hi\\\"\\\\\",\"caf\u00e9\",\"bad\uFFFD\"]");
}

class Observations : public ::testing::Test {
 protected:
  SessionManager open_session() { return tw::memory::open_session(dir_); }

  // A row written as another program might have: explicit time, flags and session.
  static void insert(SessionManager& session, int64_t id, std::string_view session_id,
                     std::string_view created_at, int64_t stale, int64_t automatic) {
    ASSERT_TRUE(DatabaseTestAccess::execute(
        session.db(), "INSERT OR IGNORE INTO sessions (id) VALUES (?1)", {session_id}));
    // The VALUES list takes ?4 for is_stale and ?3 for created_at, which matches the binding order
    // id, session_id, created_at, stale, automatic.
    ASSERT_TRUE(DatabaseTestAccess::execute(
        session.db(),
        "INSERT INTO observations (id, session_id, type, content, linked_symbols, is_stale, "
        "created_at, auto_captured) VALUES (?1, ?2, 'note', 'text', '[]', ?4, ?3, ?5)",
        {id, session_id, created_at, stale, automatic}));
  }

  // EXPECT rather than ASSERT, so a failed listing still yields an empty vector and the caller's
  // comparison reports too.
  static std::vector<int64_t> ids(const Result<std::vector<Observation>, DbError>& listed) {
    EXPECT_TRUE(listed) << listed.error();
    std::vector<int64_t> out;
    if (listed) {
      for (const Observation& obs : *listed) out.push_back(obs.id);
    }
    return out;
  }

  TempRepo dir_;
};

TEST_F(Observations, SavedObservationReadsBack) {
  auto session = open_session();
  const std::vector<std::string> symbols = {"cache::Cache::get", "load"};
  auto id = session.save_observation("bug", "get() misses after load", symbols);
  ASSERT_TRUE(id) << id.error();
  auto bare = session.save_observation("insight", "nothing linked", {});
  ASSERT_TRUE(bare) << bare.error();
  // A later save gets a larger id.
  EXPECT_GT(*bare, *id);

  // Newest first, then highest id, puts the later, bare row at index 0 whether or not the two rows
  // share a second.
  auto listed = session.get_session_observations(/*include_stale=*/false, 20);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  const Observation& first = (*listed)[1];
  EXPECT_EQ(first.id, *id);
  EXPECT_EQ(first.session_id, session.session_id());
  EXPECT_EQ(first.obs_type, "bug");
  EXPECT_EQ(first.content, "get() misses after load");
  EXPECT_EQ(first.linked_symbols, symbols);
  EXPECT_FALSE(first.is_stale);
  EXPECT_EQ(first.stale_reason, std::nullopt);
  EXPECT_FALSE(first.auto_captured);
  // The layout is "YYYY-MM-DD HH:MM:SS": 19 characters, with a space rather than 'T' at index 10.
  ASSERT_EQ(first.created_at.size(), 19u) << first.created_at;
  EXPECT_EQ(first.created_at[10], ' ');
  EXPECT_TRUE((*listed)[0].linked_symbols.empty());

  // An empty symbol list is stored as the text "[]", not as NULL; a NULL would make the row
  // unreadable, as a later test shows.
  auto stmt = DatabaseTestAccess::prepare(session.db(),
                                          "SELECT linked_symbols FROM observations WHERE id = ?1");
  ASSERT_TRUE(stmt);
  stmt->bind_int64(1, *bare);
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->column_text(0).value_or(""), "[]");
}

// Listings ordered by creation time alone came in any order within one second.
TEST_F(Observations, RegressionListingsAreNewestFirstThenHighestId) {
  auto session = open_session();
  const std::string mine = session.session_id();
  // Ids 10, 11 and 13 share one second, so they order by descending id. Id 5 has the latest time
  // despite its low id, and 12 is the oldest.
  insert(session, 10, mine, "2026-01-02 10:00:00", 0, 0);
  insert(session, 11, mine, "2026-01-02 10:00:00", 0, 1);
  insert(session, 12, mine, "2026-01-01 09:00:00", 0, 1);
  insert(session, 13, mine, "2026-01-02 10:00:00", 1, 1);
  insert(session, 5, mine, "2026-01-03 08:00:00", 0, 0);
  // Rows of another session appear only in the auto-captured history, which spans every session.
  insert(session, 20, "other", "2026-01-04 00:00:00", 0, 1);
  insert(session, 21, "other", "2026-01-02 10:00:00", 1, 1);

  // Without stale rows, 13 drops out. The order is 5 (newest), then 11 and 10 from the shared
  // second, then 12.
  EXPECT_EQ(ids(session.get_session_observations(false, 100)),
            (std::vector<int64_t>{5, 11, 10, 12}));
  EXPECT_EQ(ids(session.get_session_observations(true, 100)),
            (std::vector<int64_t>{5, 13, 11, 10, 12}));
  // The limit applies after ordering, so a limit of 2 keeps the two newest, 5 and 13.
  EXPECT_EQ(ids(session.get_session_observations(true, 2)), (std::vector<int64_t>{5, 13}));
  EXPECT_EQ(ids(session.get_session_observations(true, 0)), std::vector<int64_t>{});
  // A limit above the signed 64-bit range still returns all five rows.
  EXPECT_EQ(ids(session.get_session_observations(true, UINT64_MAX)).size(), 5u);
  // History holds auto-captured rows of all sessions, stale ones included. The order is 20
  // (newest), then 21, 13 and 11 from the shared second by descending id, then 12. Ids 10 and 5
  // were not auto-captured.
  EXPECT_EQ(ids(session.get_auto_captured_history(100)),
            (std::vector<int64_t>{20, 21, 13, 11, 12}));
  EXPECT_EQ(ids(session.get_auto_captured_history(1)), std::vector<int64_t>{20});
  EXPECT_EQ(ids(session.get_auto_captured_history(UINT64_MAX)).size(), 5u);
}

// Any nonzero integer reads as true, including -3 and 2. A symbol list that holds a number reads
// as empty rather than as an error.
TEST_F(Observations, StoredValuesReadAsTheirFlagsAndLists) {
  auto session = open_session();
  ASSERT_TRUE(session.save_observation("t", "c", {}));
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      session.db(),
      "UPDATE observations SET is_stale = -3, stale_reason = 'moved', auto_captured = 2, "
      "linked_symbols = '[\"a\", 7]';"));
  auto listed = session.get_session_observations(true, 1);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].is_stale);
  EXPECT_EQ((*listed)[0].stale_reason, "moved");
  EXPECT_TRUE((*listed)[0].auto_captured);
  EXPECT_TRUE((*listed)[0].linked_symbols.empty());
}

TEST_F(Observations, UnreadableRowEndsTheListingWithItsError) {
  struct Case {
    const char* update;
    DbErrorKind kind;
  };
  // A NULL symbol list, a text flag, or a blob type each make the row unreadable. Listings fail
  // with InvalidColumnType instead of skipping the row, unlike search in the recall tests.
  const Case cases[] = {
      {"UPDATE observations SET linked_symbols = NULL", DbErrorKind::InvalidColumnType},
      {"UPDATE observations SET is_stale = 'yes'", DbErrorKind::InvalidColumnType},
      {"UPDATE observations SET type = x'61'", DbErrorKind::InvalidColumnType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    // Each case gets its own folder, so one case's damage does not carry into the next.
    TempRepo dir;
    auto session = tw::memory::open_session(dir);
    ASSERT_TRUE(session.save_observation("t", "c", {}));
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(session.db(),
                                                  std::string(c.update) + ", auto_captured = 1;"));
    auto listed = session.get_session_observations(true, 10);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, c.kind);
    auto history = session.get_auto_captured_history(10);
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().kind, c.kind);
  }
}

TEST_F(Observations, DatabaseErrorsAreReturnedUnwrapped) {
  auto session = open_session();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      session.db(), "DROP TABLE observations_fts; DROP TABLE observations;"));
  // The error text is exactly the database message, with no description in front, unlike the
  // wrapped tool-stat errors.
  const std::string cause = "no such table: observations";
  auto saved = session.save_observation("t", "c", {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), cause);
  EXPECT_EQ(to_string(session.get_session_observations(false, 1).error()), cause);
  EXPECT_EQ(to_string(session.get_auto_captured_history(1).error()), cause);
}

}  // namespace
}  // namespace tw::memory
