// The plan of an index run, made once the files are read and compared with the stored hashes:
// a cold or an incremental run, which files to parse, whether to load in bulk, and which steps
// would change nothing and are left out. The steps after it follow the plan.
#pragma once

#include "tw/index/indexer.h"

#include "read_step.h"
#include "skip_log.h"
#include "walk_step.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw::index::run {

/// What a file's stored hash starts with when its last parse gave no tree (past the parse time
/// limit, or failed): the file keeps a row without nodes, and is not parsed again while its
/// content is the one hashed after the mark. No content hash starts so.
inline constexpr std::string_view kNoTreeMark = "no-tree:";

/// What the index holds for the repository before the run.
struct StoredFiles {
  /// False when the stored files cannot be read: every file then counts as changed, and the
  /// run's writes report the database's state.
  bool known = false;
  /// Empty when not known. The content's hash, `kNoTreeMark` left out.
  StoredHashes hashes;
  /// The stored paths whose last parse gave no tree.
  std::unordered_set<std::string> no_tree;

  /// Nothing stored: every file is new.
  bool cold() const { return known && hashes.empty(); }
};

/// The stored files and hashes; every hash blanked when an older parser wrote them, so that
/// every file counts as changed.
StoredFiles read_stored(Database& db, int64_t repo_id);

/// Names each read file whose last parse gave no tree and whose content is the same as then as
/// skipped: it is not parsed again. Gives their number, which the run counts as skipped, not as
/// unchanged.
uint64_t skip_unchanged_without_tree(const StoredFiles& stored,
                                     const std::vector<FileToIndex>& files, SkipLog& skips);

/// Records that the index holds what this version of the parser stores.
Result<void, DbError> mark_extraction_version(Database& db);

struct RunPlan {
  /// Nothing stored for the repository: no stored symbol to seed the parse, no row to replace.
  bool cold = false;
  /// The read files whose content changed (indexes into them), in walk order.
  std::vector<size_t> changed;
  /// Read files whose stored hash is their own.
  uint64_t unchanged = 0;
  /// Stored paths the walk no longer found, in byte order.
  std::vector<std::string> vanished;
  /// Nothing changed and no stored file vanished: the run writes nothing.
  bool skip_write = false;
  /// Every file is parsed and written as it is read again (a cold run that found files), so that
  /// the run never holds every text at once.
  bool stream = false;
  /// Whether the store may defer index maintenance to the end of the write.
  bool defer_indexes = false;
  /// Load into empty tables, indexes built afterwards, if the store finds no row at all.
  bool bulk = false;
  /// Whether the edge-path rewrite and the removal of vanished files may be left out: the stored
  /// files are known, none vanished and some were found. The write still checks every stored
  /// edge path.
  bool paths_may_be_current = false;
  /// Whether, moreover, the caller vouches for the stored edge paths, so the write checks none.
  bool paths_known_current = false;
};

RunPlan plan_run(const IndexOptions& options, const StoredFiles& stored, const Found& found,
                 const std::vector<FileToIndex>& files);

/// One line for the debug log.
std::string describe(const RunPlan& plan);

}  // namespace tw::index::run
