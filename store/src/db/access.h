// DatabaseAccess: the statements of a `Database` (those tests reach through `DatabaseTestAccess`),
// its private reads and its wait for the write lock, for the store's own free functions (the
// repository, file, node and edge rows, symbol search, the rows of the graph and of the memory
// database). Nothing outside the store reaches the reads and the wait.
#pragma once

#include "tw/store/db.h"
#include "tw/store/test_access.h"

#include <utility>

namespace tw::store::detail {

struct DatabaseAccess : DatabaseTestAccess {
  /// `Database::read_privately`: `read` on a private reader outside a transaction.
  template <class Read>
  static auto read_privately(Database& db, Read read) -> decltype(read(db)) {
    return db.read_privately(std::move(read));
  }
  /// `Database::wait_for_write_lock`: `write`, waiting up to the writer wait for the write lock.
  template <class Write>
  static auto wait_for_write_lock(Database& db, Write write) -> decltype(write()) {
    return db.wait_for_write_lock(std::move(write));
  }
  /// In a `Bulk` load: the highest node id whose full-text entry is written (0: none yet).
  static int64_t bulk_text_upto(const Database& db) { return db.bulk_text_upto_; }
};

}  // namespace tw::store::detail
