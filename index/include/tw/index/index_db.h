// The index database an index run writes to. When no index exists yet, the first run builds one
// beside the final name and puts it in place whole once the run is complete: a run that dies
// half-way leaves no index behind, and the build skips the journal and syncs that an index other
// processes may read needs. Every later run writes the existing index in place.
#pragma once

#include "tw/core/result.h"
#include "tw/index/indexer.h"
#include "tw/store/db.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tw::index {

/// What a run indexes, where the index lives and how the repository is registered in it.
struct IndexTarget {
  /// The repository's folder, walked by the run.
  std::filesystem::path root;
  /// The index database (`index.db` in the data folder).
  std::filesystem::path db_path;
  /// The repository's alias and registered root path (`store::repos::upsert_repo`).
  std::string alias;
  std::string root_path;
};

/// A build of a first index when nothing stands at `db_path` yet and one can be made, otherwise
/// `Database::open`.
Result<Database, DbError> open_index_db(const std::filesystem::path& db_path);

/// Runs `indexer` over the target's root into `db` (opened by `open_index_db` on the target's path,
/// the repository registered as the target names it, under `repo_id`). A build is put in place once
/// the run succeeded: `db` is then the database at its final name, and the repository keeps its id.
/// When another process put an index there meanwhile, the build is dropped and that index is opened
/// and brought up to date instead (`repo_id` then becomes the repository's id there). A failed run
/// drops the build.
Result<IndexStats> index_and_publish(Indexer& indexer, Database& db, int64_t& repo_id,
                                     const IndexTarget& target);

}  // namespace tw::index
