// The index run: brings the index database of one repository up to date with its files. Walks
// the root, hashes and reads the candidates once each on the worker pool, parses only the files
// whose content hash changed and writes them in one transaction, removing vanished files. A new
// `Indexer` serves one run on the caller's thread. The database is used by one thread at a time:
// the caller's, or while a first run parses, the pool thread that takes the next file's results.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/rules.h"
#include "tw/parser/parser.h"
#include "tw/store/db.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw::index {

/// The counts of one run.
struct IndexStats {
  /// Changed files written in this run.
  uint64_t files_indexed = 0;
  /// Files left out by the size limit or the file-count limit.
  uint64_t files_skipped = 0;
  /// Files whose stored hash equals the new one.
  uint64_t files_unchanged = 0;
  /// Nodes and edges handed to the store in this run.
  uint64_t nodes = 0;
  uint64_t edges = 0;
  /// Whole milliseconds of the run.
  uint64_t duration_ms = 0;
  friend bool operator==(const IndexStats&, const IndexStats&) = default;
};

class Indexer {
 public:
  /// A fresh parser, no ignore patterns, no rules, no limits, secret filtering on.
  Indexer() = default;
  Indexer(Indexer&&) noexcept = default;
  Indexer& operator=(Indexer&&) noexcept = default;
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  /// Replaces the configured ignore patterns (handed to the path filter).
  Indexer with_ignore_patterns(std::vector<std::string> patterns) &&;
  /// Compiles the rules' bindings into the parser and keeps the rules for node layers.
  Indexer with_rules(ProjectRules rules) &&;

  /// Runs once over `root`. Fails with the Database error when the index cannot be read or
  /// written (nothing of the run then stays), and with an Index error when the root itself
  /// cannot be read (nothing is touched). Other problems are logged and the file skipped; a
  /// failed parse pass returns the counts with nothing written.
  Result<IndexStats> index_repo(Database& db, int64_t repo_id, const std::filesystem::path& root);

  /// Largest file size in bytes that is indexed (an equal size passes); 0 means no limit.
  uint64_t max_file_size = 0;
  /// Largest number of files kept by the walk, the first ones in walk order; 0 means no limit.
  uint64_t max_files = 0;
  /// Whether the path filter applies its secret-file rules.
  bool filter_secrets = true;
  /// Whether a run into a store without rows may load in bulk (indexes and full-text index built
  /// after the rows are in; the same rows either way).
  bool load_in_bulk = true;

 private:
  Parser parser_;
  std::vector<std::string> ignore_patterns_;
  std::optional<ProjectRules> rules_;
};

/// Lines of a text: every "\n" ends one, and a non-empty rest after the last "\n" counts too.
uint32_t count_lines(std::string_view content);

}  // namespace tw::index
