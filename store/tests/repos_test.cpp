/*
 * Exercises the repos table of the fixture's index database: upsert_repo, called twice under one
 * name, must hand back a single id and keep the newer root path, and mark_repo_indexed must
 * succeed for both a known and an unknown id.
 */
#include "tw/store/repos.h"

#include "tw/store/db.h"
#include "tw/store/test_access.h"

#include "store_fixture.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using Repos = store::testing::IndexDbTest;

TEST_F(Repos, UpsertRepoKeepsTheIdAndTakesTheNewRoot) {
  const int64_t first = store::repos::upsert_repo(db(), "app", "/one").value();
  const int64_t second = store::repos::upsert_repo(db(), "app", "/two").value();
  EXPECT_EQ(first, second);
  // repo_id_ is the fixture's own repository, so a different id shows that the upsert made its own
  // row.
  EXPECT_NE(first, repo_id_);
  auto stmt =
      DatabaseTestAccess::prepare(db(), "SELECT root_path, last_indexed FROM repos WHERE id = ?1");
  stmt->bind_int64(1, first);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_text(0).value(), "/two");
  // Neither upsert marked the row, so last_indexed is still null.
  EXPECT_EQ(stmt->column_optional_text(1).value(), std::nullopt);
}

TEST_F(Repos, MarkRepoIndexedSetsTheTimeAndIgnoresUnknownIds) {
  ASSERT_TRUE(store::repos::mark_repo_indexed(db(), repo_id_));
  // No row has id 9999 here, yet the call still reports success.
  ASSERT_TRUE(store::repos::mark_repo_indexed(db(), 9999));
  // Only the fixture's row matches a YYYY-MM-DD HH:MM:SS stamp, so the unknown id touched nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM repos WHERE last_indexed GLOB "
                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            1);
}

}  // namespace
}  // namespace tw
