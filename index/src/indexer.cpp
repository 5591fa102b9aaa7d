#include "tw/index/indexer.h"

#include "tw/core/language.h"
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/types.h"
#include "tw/index/hasher.h"
#include "tw/index/path_filter.h"
#include "tw/index/walk.h"

#include "incremental.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unordered_map>
#include <unordered_set>

namespace tw::index {
namespace {

constexpr std::string_view kTarget = "tarn_wick_index::indexer";
using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

Error db_error(const DbError& error) { return Error::database(to_string(error)); }

// The files the walk kept, in walk order.
struct Found {
  std::filesystem::path root;
  std::vector<std::string> rel_paths;
  std::vector<std::filesystem::path> full_paths;
};

// One file read in the hash and read phase.
struct FileToIndex {
  std::string rel_path;
  std::string content;
  std::string hash;
  Language language = Language::TypeScript;
};

struct Limits {
  uint64_t max_file_size = 0;
  uint64_t max_files = 0;
};

// Whether the size limit lets the file through; counts it when it does not.
bool passes_size_limit(const WalkEntry& entry, uint64_t max_file_size, IndexStats& stats) {
  if (max_file_size == 0) return true;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) != 0) {
    log::warn(kTarget, "Metadata error {}: {}", entry.path.string(), os_error_text(errno));
    return false;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size <= max_file_size) return true;
  log::debug(kTarget, "Skipping oversized file ({} bytes): {}", size, entry.path.string());
  ++stats.files_skipped;
  return false;
}

Result<Found> walk_phase(const std::filesystem::path& root, const PathFilter& filter, Limits limits,
                         IndexStats& stats) {
  WalkOptions options;
  options.reject = [&](std::string_view rel) { return filter.should_ignore(rel); };
  Result<WalkResult> walked = walk_repo(root, options);
  if (!walked) return fail(std::move(walked).error());
  Found found;
  found.root = walked->root;
  for (WalkEntry& entry : walked->files) {
    if (!language_from_path(std::string_view(entry.rel_path))) continue;
    if (!passes_size_limit(entry, limits.max_file_size, stats)) continue;
    if (limits.max_files != 0 && found.rel_paths.size() >= limits.max_files) {
      ++stats.files_skipped;
      continue;
    }
    found.rel_paths.push_back(std::move(entry.rel_path));
    found.full_paths.push_back(std::move(entry.path));
  }
  return found;
}

std::optional<FileToIndex> read_one(const std::string& rel_path,
                                    const std::filesystem::path& full) {
  const std::optional<Language> language = language_from_path(std::string_view(rel_path));
  if (!language) return std::nullopt;
  Result<hasher::FileContent> read = hasher::read_and_hash(full);
  if (!read) {
    log::warn(kTarget, "Hash error {}: {}", full.string(), to_string(read.error()));
    return std::nullopt;
  }
  if (!text::is_valid_utf8(read->bytes)) {
    log::warn(kTarget, "Read error {}: {}", full.string(), "stream did not contain valid UTF-8");
    return std::nullopt;
  }
  return FileToIndex{rel_path, std::move(read->bytes), std::move(read->hash), *language};
}

// Reads and hashes every found file once, on the worker pool; results in walk order.
Result<std::vector<FileToIndex>> read_phase(const Found& found) {
  std::vector<std::optional<FileToIndex>> slots(found.rel_paths.size());
  try {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slots.size()),
                      [&](const tbb::blocked_range<size_t>& range) {
                        for (size_t i = range.begin(); i != range.end(); ++i) {
                          slots[i] = read_one(found.rel_paths[i], found.full_paths[i]);
                        }
                      });
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading files failed: {}", e.what())));
  }
  std::vector<FileToIndex> files;
  files.reserve(slots.size());
  for (std::optional<FileToIndex>& slot : slots) {
    if (slot) files.push_back(std::move(*slot));
  }
  return files;
}

// Stored path to stored hash; empty when the stored files cannot be read (all then count as
// changed, and the writes of the run report the database's state).
std::unordered_map<std::string, std::string> stored_hashes(Database& db, int64_t repo_id) {
  std::unordered_map<std::string, std::string> hashes;
  Result<std::vector<FileEntry>, DbError> files = db.get_all_files(repo_id);
  if (!files) return hashes;
  for (FileEntry& file : *files) hashes.emplace(std::move(file.path), std::move(file.blake3_hash));
  return hashes;
}

// Stored paths that the walk no longer found.
std::vector<std::string> removed_paths(const std::unordered_map<std::string, std::string>& stored,
                                       const Found& found) {
  const std::unordered_set<std::string_view> kept(found.rel_paths.begin(), found.rel_paths.end());
  std::vector<std::string> removed;
  for (const auto& [path, hash] : stored) {
    if (kept.count(path) == 0) removed.push_back(path);
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

// Whether the stored files are exactly the found ones (then nothing is left to remove).
bool stored_equals_found(const std::unordered_map<std::string, std::string>& stored,
                         const std::vector<std::string>& found) {
  if (stored.size() != found.size()) return false;
  return std::all_of(found.begin(), found.end(),
                     [&](const std::string& path) { return stored.count(path) != 0; });
}

void apply_layers(const ProjectRules& rules, const std::vector<FileToIndex>& files,
                  const std::vector<size_t>& batch, std::vector<ParsedFile>& parsed) {
  for (size_t i = 0; i < batch.size() && i < parsed.size(); ++i) {
    const Layer* layer = rules.layer_for_path(files[batch[i]].rel_path);
    if (layer == nullptr) continue;
    for (CodeNode& node : parsed[i].nodes) node.layer = layer->name;
  }
}

// The files one run parses and what the parser made of them, in walk order. The batch holds the
// changed files and, where needed, unchanged files whose calls must be resolved again.
struct ParseOutcome {
  std::vector<size_t> batch;
  std::vector<bool> changed_in_batch;
  std::vector<ParsedFile> parsed;
  bool failed = false;
};

std::vector<SourceFile> sources_of(const std::vector<FileToIndex>& files,
                                   const std::vector<size_t>& batch) {
  std::vector<SourceFile> sources;
  sources.reserve(batch.size());
  for (size_t i : batch) {
    sources.push_back({files[i].rel_path, files[i].content, fqn_stem(files[i].rel_path)});
  }
  return sources;
}

// Whether a name's first definition in walk order belongs to a changed file while an unchanged
// file defines it too: the seeded table then lists the unchanged one first, unlike a full run.
bool order_differs(const std::vector<std::string>& walk_paths,
                   const incremental::SymbolsByFile& stored,
                   const incremental::SymbolsByFile& fresh) {
  std::unordered_map<std::string_view, bool> first_is_changed;
  for (const std::string& path : walk_paths) {
    const auto changed = fresh.find(path);
    const bool is_changed = changed != fresh.end();
    const auto unchanged = is_changed ? stored.end() : stored.find(path);
    if (!is_changed && unchanged == stored.end()) continue;
    for (const SymbolSeed& s : is_changed ? changed->second : unchanged->second) {
      const auto [it, first] = first_is_changed.emplace(s.name, is_changed);
      if (!first && it->second && !is_changed) return true;
    }
  }
  return false;
}

// Files whose stored edges refer to a symbol that the changed or removed files defined before or
// define now, where their definitions differ.
Result<std::unordered_set<std::string>> dependents_of(Database& db, int64_t repo_id,
                                                      const incremental::SymbolsByFile& stored,
                                                      const incremental::SymbolsByFile& fresh,
                                                      const std::vector<FileToIndex>& files,
                                                      const std::vector<size_t>& changed,
                                                      const std::vector<std::string>& removed) {
  incremental::Affected affected;
  for (size_t i : changed) incremental::add_changes(files[i].rel_path, stored, fresh, affected);
  for (const std::string& path : removed) incremental::add_changes(path, stored, fresh, affected);
  if (affected.empty()) return std::unordered_set<std::string>{};
  Result<std::unordered_set<std::string>, DbError> found =
      incremental::dependent_files(db, repo_id, affected);
  if (!found) return fail(db_error(found.error()));
  return std::move(*found);
}

// Parses the changed files with the stored symbols of all others as seed. When the new symbols
// change how other files resolve (a symbol appeared, vanished or moved) or the seed's order
// differs from a full run's, parses again, with the changed files and those dependents, seeded
// in walk order, so that the rows equal those of a full run.
Result<ParseOutcome> parse_phase(Parser& parser, const std::optional<ProjectRules>& rules,
                                 Database& db, int64_t repo_id, const Found& found,
                                 const std::vector<FileToIndex>& files,
                                 const std::vector<size_t>& changed,
                                 const std::vector<std::string>& removed) {
  ParseOutcome outcome;
  if (changed.empty() && removed.empty()) return outcome;
  Result<std::vector<NodeSymbol>, DbError> symbols = db.get_node_symbols(repo_id);
  if (!symbols) return fail(db_error(symbols.error()));
  const incremental::SymbolsByFile stored = incremental::group_by_file(std::move(*symbols));
  incremental::SymbolsByFile fresh;
  for (size_t i : changed) fresh[files[i].rel_path];
  parser = std::move(parser).with_symbol_seed(
      incremental::seed_in_order(found.rel_paths, stored, fresh));
  Result<std::vector<ParsedFile>> first = parser.parse_files(sources_of(files, changed));
  if (!first) {
    log::warn(kTarget, "Parse error: {}", to_string(first.error()));
    outcome.failed = true;
    return outcome;
  }
  for (size_t k = 0; k < changed.size() && k < first->size(); ++k) {
    fresh[files[changed[k]].rel_path] = incremental::symbols_of((*first)[k].nodes);
  }
  Result<std::unordered_set<std::string>> dependents =
      dependents_of(db, repo_id, stored, fresh, files, changed, removed);
  if (!dependents) return fail(std::move(dependents).error());
  std::vector<bool> is_changed(files.size(), false);
  for (size_t i : changed) is_changed[i] = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_changed[i] || dependents->count(files[i].rel_path) != 0) outcome.batch.push_back(i);
  }
  for (size_t i : outcome.batch) outcome.changed_in_batch.push_back(is_changed[i]);
  if (outcome.batch.size() == changed.size() && !order_differs(found.rel_paths, stored, fresh)) {
    outcome.parsed = std::move(*first);
  } else {
    log::debug(kTarget, "Re-resolving {} unchanged files that refer to changed symbols",
               outcome.batch.size() - changed.size());
    Parser again =
        Parser()
            .with_bindings(rules ? rules->compile_bindings() : std::vector<CompiledBinding>{})
            .with_symbol_seed(incremental::seed_in_order(found.rel_paths, stored, fresh));
    Result<std::vector<ParsedFile>> second = again.parse_files(sources_of(files, outcome.batch));
    if (!second) {
      log::warn(kTarget, "Parse error: {}", to_string(second.error()));
      outcome.failed = true;
      return outcome;
    }
    outcome.parsed = std::move(*second);
  }
  if (rules) apply_layers(*rules, files, outcome.batch, outcome.parsed);
  return outcome;
}

Result<void, DbError> write_file(Database& db, int64_t repo_id, const FileToIndex& file,
                                 const ParsedFile& parsed) {
  Result<int64_t, DbError> file_id =
      db.upsert_file(repo_id, file.rel_path, file.hash, file.language, file.content.size(),
                     count_lines(file.content));
  if (!file_id) return fail(std::move(file_id).error());
  if (auto r = db.delete_nodes_for_file(*file_id); !r) return r;
  if (auto r = db.delete_edges_for_file(repo_id, file.rel_path); !r) return r;
  if (auto r = db.insert_nodes(*file_id, repo_id, parsed.nodes); !r) return r;
  return db.insert_edges(repo_id, parsed.edges);
}

// Writes every changed file and removes the vanished ones in one transaction; any failure rolls
// everything back.
Result<void, DbError> write_phase(Database& db, int64_t repo_id, const Found& found,
                                  const std::vector<FileToIndex>& files, const ParseOutcome& parse,
                                  IndexStats& stats) {
  Result<Transaction, DbError> transaction = db.transaction();
  if (!transaction) return fail(std::move(transaction).error());
  Result<uint64_t, DbError> normalized =
      db.normalize_edge_paths(repo_id, found.root, found.rel_paths);
  if (!normalized) return fail(std::move(normalized).error());
  IndexStats counts;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const FileToIndex& file = files[parse.batch[i]];
    const ParsedFile& parsed = parse.parsed[i];
    if (auto r = write_file(db, repo_id, file, parsed); !r) return r;
    counts.nodes += parsed.nodes.size();
    counts.edges += parsed.edges.size();
    if (i < parse.changed_in_batch.size() && parse.changed_in_batch[i]) ++counts.files_indexed;
    log::debug(kTarget, "Indexed: {} ({} nodes, {} edges)", file.rel_path, parsed.nodes.size(),
               parsed.edges.size());
  }
  Result<uint64_t, DbError> removed = db.delete_removed_files(repo_id, found.rel_paths);
  if (!removed) return fail(std::move(removed).error());
  if (auto r = transaction->commit(); !r) return r;
  stats.nodes += counts.nodes;
  stats.edges += counts.edges;
  stats.files_indexed += counts.files_indexed;
  return {};
}

}  // namespace

uint32_t count_lines(std::string_view content) {
  const auto newlines = static_cast<uint32_t>(std::count(content.begin(), content.end(), '\n'));
  return newlines + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

Indexer Indexer::with_ignore_patterns(std::vector<std::string> patterns) && {
  ignore_patterns_ = std::move(patterns);
  return std::move(*this);
}

Indexer Indexer::with_rules(ProjectRules rules) && {
  parser_ = std::move(parser_).with_bindings(rules.compile_bindings());
  rules_ = std::move(rules);
  return std::move(*this);
}

Result<IndexStats> Indexer::index_repo(Database& db, int64_t repo_id,
                                       const std::filesystem::path& root) {
  const Clock::time_point started = Clock::now();
  IndexStats stats;
  const auto finish = [&]() -> IndexStats {
    stats.duration_ms = elapsed_ms(started);
    return stats;
  };

  Clock::time_point phase = Clock::now();
  const PathFilter filter = PathFilter::from_repo(root, ignore_patterns_, filter_secrets);
  Result<Found> found = walk_phase(root, filter, {max_file_size, max_files}, stats);
  if (!found) return fail(std::move(found).error());
  log::info(kTarget, "Phase 1 (walk): {}ms, {} files found", elapsed_ms(phase),
            found->rel_paths.size());

  phase = Clock::now();
  Result<std::vector<FileToIndex>> read = read_phase(*found);
  if (!read) return fail(std::move(read).error());
  log::info(kTarget, "Phase 2 (hash+read): {}ms, {} files read", elapsed_ms(phase), read->size());

  phase = Clock::now();
  const std::vector<FileToIndex> files = std::move(*read);
  const std::unordered_map<std::string, std::string> stored = stored_hashes(db, repo_id);
  std::vector<size_t> changed;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto it = stored.find(files[i].rel_path);
    if (it != stored.end() && it->second == files[i].hash) {
      ++stats.files_unchanged;
    } else {
      changed.push_back(i);
    }
  }
  log::info(kTarget, "Phase 3 (filter unchanged): {}ms, {} changed, {} unchanged",
            elapsed_ms(phase), changed.size(), stats.files_unchanged);

  if (changed.empty() && stats.files_unchanged > 0 &&
      stored_equals_found(stored, found->rel_paths)) {
    log::info(kTarget, "All {} files unchanged, skipping reindex", stats.files_unchanged);
    return finish();
  }

  phase = Clock::now();
  Result<ParseOutcome> parsed = parse_phase(parser_, rules_, db, repo_id, *found, files, changed,
                                            removed_paths(stored, *found));
  if (!parsed) return fail(std::move(parsed).error());
  if (parsed->failed) return finish();
  log::info(kTarget, "Phase 4 (parse): {}ms, {} files parsed", elapsed_ms(phase),
            parsed->batch.size());

  phase = Clock::now();
  if (auto written = write_phase(db, repo_id, *found, files, *parsed, stats); !written) {
    return fail(db_error(written.error()));
  }
  log::info(kTarget, "Phase 5 (db insert): {}ms", elapsed_ms(phase));
  if (auto marked = db.mark_repo_indexed(repo_id); !marked) return fail(db_error(marked.error()));

  finish();
  log::info(kTarget, "Indexed in {}ms: {} files ({} unchanged, {} skipped), {} nodes, {} edges",
            stats.duration_ms, stats.files_indexed, stats.files_unchanged, stats.files_skipped,
            stats.nodes, stats.edges);
  return stats;
}

}  // namespace tw::index
