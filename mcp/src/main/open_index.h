// Opening an existing index for the report commands: never creates a database or a folder. The
// index is found where `index` writes it (the configured data folder inside the root).
#pragma once

#include "tw/core/config.h"
#include "tw/mcp/cli.h"
#include "tw/store/db.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tw::cli {

inline constexpr std::string_view kNoIndex = "No index found. Run 'tarn-wick-mcp index' first.";

struct OpenIndex {
  /// Canonical root.
  std::filesystem::path root;
  Config config;
  Database db;
  int64_t repo_id = 0;
  /// Where the index database is.
  std::filesystem::path db_path;
};

/// The canonical root, the configuration, the index opened read-only (nothing is written) and the
/// id of the repository it answers for (`store::repos::find_repo`); none when the root or its data
/// folder cannot be found, or nothing, an empty file, or an index without a repository stands where
/// index.db would be. An index whose repositories are all of other roots
/// is an error that says so.
Result<std::optional<OpenIndex>, CliError> open_existing_index(const std::string& root_arg);

/// The error of a failed read of the index at `db_path`: damage the read met (a damaged page, a
/// value of the wrong type) is the index's damage, named with the command that rebuilds it, as an
/// open that finds it says; any other failure is `error` as it is.
CliError read_error(const std::filesystem::path& db_path, CliError error);
CliError read_error(const std::filesystem::path& db_path, const DbError& error);

/// Marks the index at `db_path`, in which a read met damage, so that the next index run or
/// server start checks it whole and repairs or rebuilds it, as the damage message promises; a
/// file that cannot be written is left as it is (logged at debug level).
void mark_for_repair(const std::filesystem::path& db_path);

/// The value of a read of `index`, or its `read_error`.
template <class T>
Result<T, CliError> from_read(const OpenIndex& index, Result<T, DbError> result) {
  if (!result) return fail(read_error(index.db_path, result.error()));
  return std::move(*result);
}

}  // namespace tw::cli
