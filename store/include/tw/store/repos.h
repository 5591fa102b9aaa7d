// The registered repositories of an index database (the `repos` table): registering one under an
// alias and root, finding the one an index answers for, and marking it indexed. Each call runs on
// the connection it is given, on the caller's thread.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw {
class Database;
}  // namespace tw

namespace tw::store::repos {

// The writes wait for another connection's write lock up to the connection's writer wait
// (`Database::set_writer_wait`).

Result<int64_t, DbError> upsert_repo(Database& db, std::string_view alias,
                                     std::string_view root_path);
/// The repository an index in a data folder inside `root_path` answers for, without writing:
/// the row registered under that root, else the only row when there is exactly one (the
/// repository was moved or copied since it was indexed), else none.
Result<std::optional<int64_t>, DbError> find_repo(Database& db, std::string_view root_path);
Result<int64_t, DbError> repo_count(Database& db);
/// `find_repo`, recording `alias` and `root_path` in the row found when its root differs;
/// `upsert_repo` when none is found.
Result<int64_t, DbError> register_repo(Database& db, std::string_view alias,
                                       std::string_view root_path);
Result<void, DbError> mark_repo_indexed(Database& db, int64_t repo_id);

}  // namespace tw::store::repos
