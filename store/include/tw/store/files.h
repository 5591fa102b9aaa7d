// The indexed files of an index database (the `files` table): recording a file, reading the
// recorded ones, removing those that vanished and rewriting absolute edge paths to theirs. Each
// call runs on the connection it is given, on the caller's thread; results are owned by the caller.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {
class Database;
}  // namespace tw

namespace tw::store::files {

/// Inserts the file or updates hash, size, line count and indexed_at of the stored one (its id
/// and language stay); gives the file id.
Result<int64_t, DbError> upsert_file(Database& db, int64_t repo_id, std::string_view path,
                                     std::string_view blake3_hash, Language language,
                                     uint64_t byte_size, uint32_t line_count);
Result<std::optional<FileEntry>, DbError> get_file(Database& db, int64_t repo_id,
                                                   std::string_view path);
Result<std::vector<FileEntry>, DbError> get_all_files(Database& db, int64_t repo_id);
/// Deletes the files (with their nodes) and the edges whose path is not in `current_paths`;
/// an empty list deletes all of the repository. Gives the number of files deleted.
Result<uint64_t, DbError> delete_removed_files(Database& db, int64_t repo_id,
                                               std::span<const std::string> current_paths);
/// Deletes one file's row with its nodes (its edges stay, for the caller to delete).
Result<void, DbError> delete_file(Database& db, int64_t file_id);
/// Rewrites edge paths equal to root joined with one of `rel_paths` to that relative path;
/// gives the number of edges changed.
Result<uint64_t, DbError> normalize_edge_paths(Database& db, int64_t repo_id,
                                               const std::filesystem::path& root,
                                               std::span<const std::string> rel_paths);

}  // namespace tw::store::files
