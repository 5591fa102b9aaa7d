// The steps `index` and `bench` take for an index run: the repository opened for writing
// (`index::open_repository`), then one index pass.
#pragma once

#include "tw/core/config.h"
#include "tw/index/indexer.h"
#include "tw/index/repository.h"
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

/// The error of a failed open, as `index` prints it: a root that cannot be read, a data folder
/// that cannot be created, an index database that cannot be opened (named), a failed
/// registration.
CliError from_open_error(const index::OpenError& error);

}  // namespace tw::cli
