// The code edges of an index database (the `edges` table): writing them, reading them whole, by
// file or by target, and the paths they are stored under. Each call runs on the connection it is
// given, on the caller's thread; results are owned by the caller.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {
class Database;
}  // namespace tw

namespace tw::store::edges {

Result<void, DbError> delete_edges_for_file(Database& db, int64_t repo_id,
                                            std::string_view file_path);
/// Writes the edges in order; an edge already stored (same source, target, kind) is dropped.
Result<void, DbError> insert_edges(Database& db, int64_t repo_id, std::span<const CodeEdge> edges);
Result<std::vector<CodeEdge>, DbError> get_all_edges(Database& db, int64_t repo_id);
/// The edges stored under `file_path`, in writing order.
Result<std::vector<CodeEdge>, DbError> get_edges_by_file_path(Database& db, int64_t repo_id,
                                                              std::string_view file_path);
/// The path the edge (source, target, kind) is stored under: none when no such edge is stored,
/// an empty text when it has no path.
Result<std::optional<std::string>, DbError> edge_path(Database& db, int64_t repo_id,
                                                      const CodeEdge& edge);
/// The distinct non-null paths of the edges of every repository, in byte order (one index seek
/// per path, not a pass over the edges). Outside a transaction the seeks run on a private
/// read-only connection that neither maps the file nor keeps more than a few pages, so that the
/// path index, which they touch almost whole, does not stay in this connection's page cache or
/// map; inside one (or for a database without a file) they run here and see its own writes.
Result<std::vector<std::string>, DbError> distinct_edge_paths(Database& db);
Result<int64_t, DbError> edge_count(Database& db, int64_t repo_id);
/// The distinct non-null paths of the edges whose target is `target` or starts with `target`
/// "::" or `target` ".", in byte order (three seeks on the target index).
Result<std::vector<std::string>, DbError> edge_paths_by_target(Database& db, int64_t repo_id,
                                                               std::string_view target);

}  // namespace tw::store::edges
