// A session manager over the memory database of a fresh temporary folder, for the tests of
// session memory.
#pragma once

#include "tw/memory/session.h"
#include "tw/store/db.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::memory {

/// `memory.db` in `dir`, opened (created on first use) with its schema.
inline Database open_memory_db(const tw::testing::TempRepo& dir) {
  auto db = Database::open_memory_db(dir.path("memory.db"));
  EXPECT_TRUE(db) << db.error();
  return std::move(db).value();
}

/// A new session over `memory.db` in `dir`.
inline SessionManager open_session(const tw::testing::TempRepo& dir) {
  auto session = SessionManager::create(open_memory_db(dir));
  EXPECT_TRUE(session) << session.error();
  return std::move(session).value();
}

}  // namespace tw::memory
