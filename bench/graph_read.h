// The cost of reading what the graph load reads, building nothing: every node's FQN and name and
// every edge's two ends, kind and file, stepped through. Shared by the graph and server benchmarks.
#pragma once

#include "tw/store/db.h"
#include "tw/store/test_access.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tw::bench {

template <class T>
T must(Result<T, DbError> result) {
  if (!result) {
    std::fprintf(stderr, "database error: %s\n", result.error().message.c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

/// Milliseconds of stepping through the graph's rows of the repository.
inline double read_only_ms(Database& db, int64_t repo_id) {
  const auto start = std::chrono::steady_clock::now();
  for (const char* sql :
       {"SELECT n.fqn, n.name FROM nodes n JOIN files f ON f.id = n.file_id WHERE n.repo_id = ?1 "
        "ORDER BY n.fqn",
        "SELECT source_fqn, target_fqn, kind, file_path FROM edges WHERE repo_id = ?1 "
        "ORDER BY source_fqn, target_fqn, kind"}) {
    auto stmt = must(DatabaseTestAccess::prepare(db, sql));
    stmt.bind_int64(1, repo_id);
    size_t bytes = 0;
    while (must(stmt.step())) {
      for (int i = 0; i < stmt.column_count(); ++i) {
        if (stmt.column_type(i) == ColumnType::Text) bytes += must(stmt.column_text_view(i)).size();
      }
    }
    if (bytes == 0) std::fprintf(stderr, "(no rows)\n");
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace tw::bench
