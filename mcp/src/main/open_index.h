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
};

/// The canonical root, the configuration, the index opened read-only (nothing is written) and the
/// id of the repository it answers for (`Database::find_repo`); none when the root or its data
/// folder cannot be found, or nothing, an empty file, or an index without a repository stands where
/// index.db would be. An index whose repositories are all of other roots
/// is an error that says so.
Result<std::optional<OpenIndex>, CliError> open_existing_index(const std::string& root_arg);

}  // namespace tw::cli
