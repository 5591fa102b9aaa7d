// The steps `index`, `bench` and the server share before an index run: resolve the root, load the
// configuration, create the data folder, open index.db and register the repository.
#pragma once

#include "tw/core/config.h"
#include "tw/index/indexer.h"
#include "tw/mcp/cli.h"
#include "tw/store/db.h"

#include <filesystem>
#include <string>

namespace tw::cli {

struct IndexedRepo {
  /// Canonical root.
  std::filesystem::path root;
  Config config;
  Database db;
  int64_t repo_id = 0;
  index::IndexStats stats;
};

/// Runs the whole chain and one index pass. A root that cannot be read fails before anything is
/// created.
Result<IndexedRepo, CliError> run_index_chain(const std::string& root_arg);

/// The error of a storage failure, as the command line prints it.
CliError from_db_error(const DbError& error);

}  // namespace tw::cli
