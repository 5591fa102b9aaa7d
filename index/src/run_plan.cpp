/*
 * Reads what the index holds for the repository and turns the comparison with the read files into
 * a run plan. read_stored yields the stored hashes and splits off, with their mark stripped, the
 * paths whose last parse gave no tree. When the index was made under another extraction version,
 * every stored hash is blanked instead. plan_run sorts each read file into changed or unchanged,
 * and each stored path the walk lost into vanished. It then derives its flags from those results
 * and the options.
 */
#include "run_plan.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/parser/parser.h"
#include "tw/store/files.h"

#include "run_log.h"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>
#include <unordered_set>

namespace tw::index::run {

StoredFiles read_stored(Database& db, int64_t repo_id) {
  Result<std::vector<FileEntry>, DbError> files = store::files::get_all_files(db, repo_id);
  // On a failed read the result stays unknown and empty: no hash matches, so every file is
  // changed, nothing is vanished and the run is not cold.
  if (!files) return {};
  // Made by other extraction rules (older or newer): an unchanged text may hold other symbols.
  Result<int64_t, DbError> version = db.user_version();
  // A version that cannot be read counts as not current.
  const bool current = version && *version == kExtractionVersion;
  if (!current && !files->empty()) {
    log::info(kTarget, "Index made by other extraction rules: every file is parsed again");
  }
  StoredFiles stored{true, {}, {}};
  for (FileEntry& file : *files) {
    if (!current) {
      // The path is kept so it does not count as vanished. Its empty hash matches no content, and
      // its no-tree mark is dropped, so the file is parsed again.
      stored.hashes.emplace(std::move(file.path), std::string());
      continue;
    }
    // For example, "no-tree:" followed by a hash keeps only the hash, so it can match the file's
    // new hash.
    if (file.blake3_hash.starts_with(kNoTreeMark)) {
      file.blake3_hash.erase(0, kNoTreeMark.size());
      stored.no_tree.insert(file.path);
    }
    stored.hashes.emplace(std::move(file.path), std::move(file.blake3_hash));
  }
  return stored;
}

uint64_t skip_unchanged_without_tree(const StoredFiles& stored,
                                     const std::vector<FileToIndex>& files, SkipLog& skips) {
  if (stored.no_tree.empty()) return 0;
  uint64_t skipped = 0;
  for (const FileToIndex& file : files) {
    if (stored.no_tree.count(file.rel_path) == 0) continue;
    const auto it = stored.hashes.find(file.rel_path);
    // A file whose content changed since the failed parse is left to be parsed.
    if (it == stored.hashes.end() || it->second != file.hash) continue;
    skips.skip(
        fmt::format("Skipping unchanged file (its last parse gave no tree): {}", file.rel_path));
    ++skipped;
  }
  return skipped;
}

Result<void, DbError> mark_extraction_version(Database& db) {
  TW_TRY(version, db.user_version());
  // Writes only on a mismatch, so an up-to-date index is not written to.
  if (version == kExtractionVersion) return {};
  return db.set_user_version(kExtractionVersion);
}

RunPlan plan_run(const IndexOptions& options, const StoredFiles& stored, const Found& found,
                 const std::vector<FileToIndex>& files) {
  RunPlan plan;
  plan.cold = stored.cold();
  const StoredHashes& hashes = stored.hashes;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto it = hashes.find(files[i].rel_path);
    // A path missing from the store, or one with a blanked hash, lands in changed.
    if (it != hashes.end() && it->second == files[i].hash) {
      ++plan.unchanged;
    } else {
      plan.changed.push_back(i);
    }
  }
  const std::unordered_set<std::string_view> kept(found.rel_paths.begin(), found.rel_paths.end());
  // Compared with found rather than files: a stored path that the walk dropped this run, for
  // example one now over the size limit, counts as vanished.
  for (const auto& [path, hash] : hashes) {
    if (kept.count(path) == 0) plan.vanished.push_back(path);
  }
  std::sort(plan.vanished.begin(), plan.vanished.end());
  const bool none_vanished = plan.vanished.empty();
  // Equal sizes plus each found path being stored make the two path sets equal. Stored {a, b}
  // against found {a} differ in size.
  const bool same_files =
      hashes.size() == found.rel_paths.size() &&
      std::all_of(found.rel_paths.begin(), found.rel_paths.end(),
                  [&](const std::string& path) { return hashes.count(path) != 0; });
  // Needing unchanged above zero makes a run that read no file still write.
  plan.skip_write = plan.changed.empty() && plan.unchanged > 0 && same_files;
  plan.stream = plan.cold && !files.empty();
  plan.defer_indexes = options.load_in_bulk;
  plan.bulk = plan.cold && options.load_in_bulk;
  plan.paths_may_be_current = stored.known && none_vanished && !found.rel_paths.empty();
  plan.paths_known_current = plan.paths_may_be_current && options.edge_paths_known_current;
  return plan;
}

std::string describe(const RunPlan& plan) {
  const std::string_view write = plan.skip_write ? "nothing to write"
                                 : plan.stream   ? "parse and write together"
                                                 : "parse, then write";
  const std::string_view load = plan.bulk            ? "bulk load if the store is empty"
                                : plan.defer_indexes ? "deferred full-text updates"
                                                     : "row by row";
  const std::string_view paths = plan.paths_known_current ? "edge paths known current"
                                 : plan.paths_may_be_current
                                     ? "edge paths checked"
                                     : "edge paths rewritten, vanished files removed";
  return fmt::format("Run plan: {}, {} changed, {} unchanged, {}, {}, {}",
                     plan.cold ? "cold" : "incremental", plan.changed.size(), plan.unchanged, write,
                     load, paths);
}

}  // namespace tw::index::run
