/*
 * Tests session ids and SessionManager. Session ids are random lowercase version-4 UUIDs, and each
 * manager inserts its own session row. Tool statistics aggregate per tool, and into totals, for
 * one session or all of them. Failures carry what failed and the database cause. Several managers
 * are opened over one temporary memory.db to check the scope of session and all-session reads.
 */
#include "tw/memory/session.h"

#include "tw/store/db.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include "session_fixture.h"
#include <gtest/gtest.h>

#include <set>

namespace tw::memory {
namespace {

using tw::testing::TempRepo;

// Checks the 8-4-4-4-12 layout of lowercase hex with dashes at indexes 8, 13, 18 and 23. It also
// requires the version digit '4' at index 14 and a variant digit of 8, 9, a or b at index 19.
bool is_v4_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Returns the first column of the first row, or -1 if there is none; failures are recorded, not
// fatal.
int64_t count_rows(Database& db, std::string_view sql) {
  auto stmt = DatabaseTestAccess::prepare(db, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  EXPECT_TRUE(stmt->step().value_or(false));
  return stmt->column_int64(0).value_or(-1);
}

TEST(SessionId, IsARandomVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_session_id();
    ASSERT_TRUE(is_v4_uuid(id)) << id;
    seen.insert(id);
  }
  // All 1000 ids must be distinct.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(SessionManager, EachManagerWritesItsOwnSessionRow) {
  TempRepo dir;
  auto first = open_session(dir);
  auto second = open_session(dir);
  EXPECT_NE(first.session_id(), second.session_id());
  // Both managers share the database file, so the count sees both session rows.
  EXPECT_EQ(count_rows(second.db(), "SELECT COUNT(*) FROM sessions"), 2);
  auto stmt = DatabaseTestAccess::prepare(
      second.db(), "SELECT started_at IS NOT NULL FROM sessions WHERE id = ?1");
  ASSERT_TRUE(stmt);
  stmt->bind_text(1, first.session_id());
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->column_int64(0).value_or(0), 1);
}

TEST(SessionManager, EmptyStatsAreAnEmptyListAndZeros) {
  TempRepo dir;
  auto session = open_session(dir);
  for (bool session_only : {true, false}) {
    auto stats = session.get_tool_stats(session_only);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_TRUE(stats->empty());
    auto totals = session.get_tool_stats_totals(session_only);
    ASSERT_TRUE(totals) << totals.error();
    // Over no rows, the totals are all zeros rather than an error.
    EXPECT_EQ(*totals, ToolStatsTotals{});
  }
}

TEST(SessionManager, AggregatesByCallsThenToolNameAndBySession) {
  TempRepo dir;
  {
    auto earlier = open_session(dir);
    ASSERT_TRUE(earlier.record_tool_stat("search", std::nullopt, 1, 3, 1));
  }
  auto session = open_session(dir);
  ASSERT_TRUE(session.record_tool_stat("status", std::nullopt, 5, 15, 1));
  ASSERT_TRUE(session.record_tool_stat("context", "a task", 10, 30, 2));
  ASSERT_TRUE(session.record_tool_stat("context", std::nullopt, 20, 60, 4));
  ASSERT_TRUE(session.record_tool_stat("context", "x", 30, 90, 9));
  ASSERT_TRUE(session.record_tool_stat("navigate", std::nullopt, 1, 3, 0));

  auto mine = session.get_tool_stats(/*session_only=*/true);
  ASSERT_TRUE(mine) << mine.error();
  // For context: 3 calls; tokens 10+20+30=60; raw 30+60+90=180; duration 2+4+9=15; average
  // 15/3=5.0. Rows order by calls descending, then by name, so navigate precedes status at one
  // call each.
  const std::vector<ToolStatsAggregate> expected = {
      {"context", 3, 60, 180, 15, 5.0},
      {"navigate", 1, 1, 3, 0, 0.0},
      {"status", 1, 5, 15, 1, 1.0},
  };
  EXPECT_EQ(*mine, expected);

  auto all = session.get_tool_stats(/*session_only=*/false);
  ASSERT_TRUE(all) << all.error();
  // The earlier session adds search, which has one call and so sorts by name among the single-call
  // tools.
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].tool_name, "context");
  EXPECT_EQ((*all)[1].tool_name, "navigate");
  EXPECT_EQ((*all)[2].tool_name, "search");
  EXPECT_EQ((*all)[3].tool_name, "status");

  // This session: 5 calls, 5+60+1=66 tokens, 15+180+3=198 raw and 1+15+0=16 ms. All sessions add
  // the earlier 1, 1, 3 and 1.
  EXPECT_EQ(session.get_tool_stats_totals(true).value(), (ToolStatsTotals{5, 66, 198, 16}));
  EXPECT_EQ(session.get_tool_stats_totals(false).value(), (ToolStatsTotals{6, 67, 201, 17}));
  // Four of the six recorded stats passed no query text, and each is stored as NULL.
  EXPECT_EQ(count_rows(session.db(), "SELECT COUNT(*) FROM tool_stats WHERE query_text IS NULL"),
            4);
}

TEST(SessionManager, FailuresCarryWhatFailedAndTheCause) {
  TempRepo dir;
  auto session = open_session(dir);
  const std::string& id = session.session_id();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(session.db(), "DROP TABLE tool_stats;"));
  const std::string cause = "no such table: tool_stats";

  // Dropping tool_stats makes every statistics call fail. Recording and totals put a description
  // naming the session in front of the cause, while get_tool_stats carries the store's own prefix.
  auto recorded = session.record_tool_stat("search", std::nullopt, 1, 3, 1);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().kind, DbErrorKind::Text);
  EXPECT_EQ(to_string(recorded.error()),
            "failed to record stat for tool 'search' in session " + id + ": " + cause);
  EXPECT_EQ(to_string(session.get_tool_stats(true).error()),
            "failed to prepare tool stats query for session: " + cause);
  EXPECT_EQ(to_string(session.get_tool_stats(false).error()),
            "failed to prepare tool stats query for all sessions: " + cause);
  EXPECT_EQ(to_string(session.get_tool_stats_totals(true).error()),
            "failed to get stats totals for session " + id + ": " + cause);
  EXPECT_EQ(to_string(session.get_tool_stats_totals(false).error()),
            "failed to get stats totals for all sessions: " + cause);
}

TEST(SessionManager, FailedSessionInsertNamesTheId) {
  TempRepo dir;
  Database db = open_memory_db(dir);
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(db, "DROP TABLE sessions;"));
  auto session = SessionManager::create(std::move(db));
  ASSERT_FALSE(session);
  const std::string text = to_string(session.error());
  EXPECT_TRUE(text.starts_with("failed to create session ")) << text;
  EXPECT_TRUE(is_v4_uuid(text.substr(25, 36))) << text;
  // "failed to create session " is 25 characters and the id is 36, so the cause starts at offset
  // 61.
  EXPECT_EQ(text.substr(61), ": no such table: sessions");
}

}  // namespace
}  // namespace tw::memory
