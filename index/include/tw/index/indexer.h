// The index run: brings the index database of one repository up to date with its files. A run
// walks the root, reads and hashes every candidate once on the worker pool, plans what to do
// (a cold run into an empty store or an incremental one, a bulk load or not, which steps change
// nothing), parses only the files whose content hash changed (with the unchanged ones whose edges
// could come out otherwise now) and writes them in one transaction, removing vanished files. An
// `Indexer` may run many times: each run starts from its options and the database alone. The
// database is used by one thread at a time: the caller's, or while a first run parses, the pool
// thread that takes the next file's results.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/rules.h"
#include "tw/parser/parse_budget.h"
#include "tw/store/db.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::index {

/// The counts of one run.
struct IndexStats {
  /// Files written in this run: the changed ones and those resolved again.
  uint64_t files_indexed = 0;
  /// Source files the run names as skipped: over the size limit or the file-count limit, a line
  /// over the bound, hard-linked, a name that is not UTF-8 or holds a control character, a parse
  /// without a tree.
  uint64_t files_skipped = 0;
  /// Files whose stored hash equals the new one, not written in this run.
  uint64_t files_unchanged = 0;
  /// Files whose content did not change but which were parsed and written again, in walk order:
  /// a call or import in them could resolve otherwise through a changed, added, moved or vanished
  /// file. Their stored hash stays, so a keeper of rows must read their rows again.
  std::vector<std::string> files_resolved_again;
  /// Nodes and edges handed to the store in this run.
  uint64_t nodes = 0;
  uint64_t edges = 0;
  /// Whole milliseconds of the run.
  uint64_t duration_ms = 0;
  friend bool operator==(const IndexStats&, const IndexStats&) = default;
};

/// What an `Indexer` runs with.
struct IndexOptions {
  /// Patterns handed to the path filter beside the root's ignore files.
  std::vector<std::string> ignore_patterns;
  /// Bindings become edges of every parse; layers name the nodes of the files they claim.
  ProjectRules rules;
  /// Largest file size in bytes that is indexed (an equal size passes); 0 means no limit.
  uint64_t max_file_size = 0;
  /// Largest number of files kept by the walk, the first ones in walk order; 0 means no limit.
  uint64_t max_files = 0;
  /// Whether the path filter applies its secret-file rules.
  bool filter_secrets = true;
  /// Whether a run may defer index maintenance: into a store without rows the indexes and the
  /// full-text index are built after the rows are in, otherwise the full-text updates are applied
  /// at the end (the same rows either way).
  bool load_in_bulk = true;
  /// Whether the caller has seen that every stored edge path names a stored file (a server that
  /// keeps the graph's rows in step with the store knows it): a run in which no stored file
  /// vanished then takes it as given instead of reading every distinct stored edge path.
  bool edge_paths_known_current = false;
  /// The time one file's parse may take; a parse past it gives no tree, and the file is skipped.
  std::chrono::microseconds parse_budget = kParseBudget;
};

/// The options a configuration asks for: its ignore patterns, rules, limits and secret filter.
IndexOptions options_from_config(const Config& config);

class Indexer {
 public:
  /// Compiles the rules' bindings and layer globs once, for every run.
  explicit Indexer(IndexOptions options = {});
  Indexer(Indexer&&) noexcept = default;
  Indexer& operator=(Indexer&&) noexcept = default;
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  /// Runs once over `root` with a fresh parser. Fails with the Database error when the index
  /// cannot be read or written (nothing of the run then stays), and with an Index error when the
  /// root itself cannot be read (nothing is touched). Other problems are logged and the file
  /// skipped; a failed parse pass returns the counts with nothing written. A run that finds the
  /// database damaged rebuilds its full-text index and runs again; damaged still, the database
  /// is emptied (the repositories stay registered) and the run indexes every file. A run that
  /// ends without an error marks the run in the file finished (`Database::mark_run_finished`).
  Result<IndexStats> index_repo(Database& db, int64_t repo_id, const std::filesystem::path& root);

  /// Whether the files under `root` differ from what `db` holds for the repository (a file added,
  /// changed or gone), found as a run finds it: the walk, every file read and hashed, the hashes
  /// compared with the stored ones. Nothing is parsed or written: for an index that cannot be
  /// refreshed, at the cost of a run that finds nothing changed. Fails as a run's walk fails.
  Result<bool> files_differ(Database& db, int64_t repo_id, const std::filesystem::path& root) const;

  const IndexOptions& options() const { return options_; }

 private:
  /// `index_repo` without the mark.
  Result<IndexStats> run_repaired(Database& db, int64_t repo_id, const std::filesystem::path& root);

  IndexOptions options_;
  std::vector<CompiledBinding> bindings_;
  CompiledLayers layers_;
};

}  // namespace tw::index
