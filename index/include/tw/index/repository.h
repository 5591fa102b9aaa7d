// Opening a repository, the one way the commands and the server do it: the root resolved, the
// configuration loaded from the resolved root, the data folder found or created inside it, then
// the index database opened as the caller needs it and the repository's row found or registered.
// Any one thread; what is opened belongs to the caller.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/index/index_db.h"
#include "tw/index/repo_root.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tw::index {

/// How the index database is opened.
enum class OpenMode {
  /// For an index run: the data folder is created when missing, the index built on first use
  /// (`open_index_db`) and the repository registered.
  Index,
  /// For the server: as `Index`, except that without a start-up run (`auto_index` off) the index
  /// is opened where it stands (`Database::open`). An index that stands there but cannot be
  /// written (a read-only folder or file, a full disk; not a damaged file nor another writer's
  /// lock) is opened read-only instead, for the repository it already holds.
  Serve,
  /// For the report commands: nothing is created or written; the index as it stands, opened
  /// read-only, for the repository it holds.
  Read,
};

/// A repository's root, its configuration and its data folder.
struct RepoPlace {
  RepoRoot root;
  /// Loaded from the resolved root.
  Config config;
  std::filesystem::path data_dir;
  /// The root, the index database in the data folder, the alias and the root as registered (empty
  /// when the root is not valid UTF-8).
  IndexTarget target;
};

/// The step an open stopped at.
enum class OpenStep {
  /// The root cannot be read (`OpenError::error`).
  Root,
  /// The data folder cannot be created (`OpenError::error`).
  DataDir,
  /// `Read` only: no index to read: the root or its data folder cannot be found, nothing (or an
  /// empty file) stands where the index would be, or the index holds no repository at all.
  NoIndex,
  /// The index database cannot be opened (`OpenError::db`).
  Database,
  /// The repository's row cannot be registered or looked up (`OpenError::db`).
  Repository,
  /// The index, opened read-only, holds other repositories but not this root.
  OtherRoot,
};

/// Why an open failed. It stays its own type beside the shared `Error`: the callers word their
/// messages by the step (`open_message.h`), by the read-only cause and by the storage error's
/// kind, which the shared error's cause does not keep (only an engine failure is prefixed with
/// the file; a report command calls a failed migration or another program's objects damage).
struct OpenError {
  OpenStep step = OpenStep::Root;
  Error error;
  DbError db;
  /// The index database, once the data folder is known.
  std::filesystem::path db_path;
  /// `Serve`: why the index was opened read-only before a later step failed.
  std::optional<DbError> write_error;
};

struct OpenRepository {
  RepoPlace place;
  Database db;
  int64_t repo_id = 0;
  /// `Serve`: why the index could not be opened for writing, when it was opened read-only.
  std::optional<DbError> write_error;

  bool read_only() const { return write_error.has_value(); }
};

/// The root, configuration and data folder of the repository at `root_arg`; the data folder is
/// created when `create` is set (`prepare_data_dir`), otherwise only found (`locate_data_dir`).
Result<RepoPlace, OpenError> find_repository(const std::filesystem::path& root_arg, bool create);

/// The repository at `root_arg` with its index database opened for `mode`.
Result<OpenRepository, OpenError> open_repository(const std::filesystem::path& root_arg,
                                                  OpenMode mode);

}  // namespace tw::index
