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

// One file read in the hash and read phase. The content is lent to the parser and released once
// the parse phase is over; size and line count stay for the file's row.
struct FileToIndex {
  std::string rel_path;
  std::string content;
  std::string hash;
  Language language = Language::TypeScript;
  uint64_t byte_size = 0;
  uint32_t line_count = 0;
  std::filesystem::path full_path;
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

// A file read on a worker, or the warning to log in its place: workers log nothing, so that the
// warnings of a run come in walk order, whichever worker read which file first.
struct ReadOne {
  std::optional<FileToIndex> file;
  std::string warning;
};

void log_read_warning(const std::string& warning) {
  if (!warning.empty()) log::warn(kTarget, "{}", warning);
}

ReadOne read_one(const std::string& rel_path, const std::filesystem::path& full) {
  const std::optional<Language> language = language_from_path(std::string_view(rel_path));
  if (!language) return {};
  Result<hasher::FileContent> read = hasher::read_and_hash(full);
  if (!read) {
    return {std::nullopt, fmt::format("Hash error {}: {}", full.string(), to_string(read.error()))};
  }
  if (!text::is_valid_utf8(read->bytes)) {
    return {std::nullopt,
            fmt::format("Read error {}: {}", full.string(), "stream did not contain valid UTF-8")};
  }
  const auto byte_size = static_cast<uint64_t>(read->bytes.size());
  const uint32_t line_count = count_lines(read->bytes);
  return {FileToIndex{rel_path, std::move(read->bytes), std::move(read->hash), *language, byte_size,
                      line_count, full},
          {}};
}

// A file's content read again for its parse, on a worker. Its row takes the hash, size and line
// count of this read (the file may have changed since it was hashed); a file that cannot be read
// now is marked `unread`, and `warning` tells why.
std::string read_for_parse(FileToIndex& file, char& unread, std::string& warning) {
  ReadOne read = read_one(file.rel_path, file.full_path);
  std::optional<FileToIndex>& again = read.file;
  if (!again) {
    unread = 1;
    warning = std::move(read.warning);
    return {};
  }
  file.hash = std::move(again->hash);
  file.byte_size = again->byte_size;
  file.line_count = again->line_count;
  return std::move(again->content);
}

bool may_parse(const FileToIndex& file,
               const std::unordered_map<std::string, std::string>* stored) {
  if (stored == nullptr) return false;
  const auto it = stored->find(file.rel_path);
  return it == stored->end() || it->second != file.hash;
}

// Reads and hashes every found file once, on the worker pool; results in walk order. A content
// is kept only where it may be parsed: not on a cold run (`stored` null: each file is read again
// when parsed), and not for a file whose stored hash is its own (read again should a changed file
// make it parse again).
Result<std::vector<FileToIndex>> read_phase(
    const Found& found, const std::unordered_map<std::string, std::string>* stored) {
  std::vector<ReadOne> slots(found.rel_paths.size());
  try {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slots.size()),
                      [&](const tbb::blocked_range<size_t>& range) {
                        for (size_t i = range.begin(); i != range.end(); ++i) {
                          slots[i] = read_one(found.rel_paths[i], found.full_paths[i]);
                          std::optional<FileToIndex>& file = slots[i].file;
                          if (file && !may_parse(*file, stored)) std::string().swap(file->content);
                        }
                      });
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading files failed: {}", e.what())));
  }
  std::vector<FileToIndex> files;
  files.reserve(slots.size());
  for (ReadOne& slot : slots) {
    log_read_warning(slot.warning);
    if (slot.file) files.push_back(std::move(*slot.file));
  }
  return files;
}

// Stored path to stored hash; none when the stored files cannot be read (all then count as
// changed, and the writes of the run report the database's state).
std::optional<std::unordered_map<std::string, std::string>> stored_hashes(Database& db,
                                                                          int64_t repo_id) {
  Result<std::vector<FileEntry>, DbError> files = db.get_all_files(repo_id);
  if (!files) return std::nullopt;
  std::unordered_map<std::string, std::string> hashes;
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

// Every node of the file takes the name of the layer that claims its path, if one does.
void apply_layer(const ProjectRules& rules, std::string_view path, std::vector<CodeNode>& nodes) {
  const Layer* layer = rules.layer_for_path(path);
  if (layer == nullptr) return;
  for (CodeNode& node : nodes) node.layer = layer->name;
}

void apply_layers(const ProjectRules& rules, const std::vector<FileToIndex>& files,
                  const std::vector<size_t>& batch, std::vector<ParsedFile>& parsed) {
  for (size_t i = 0; i < batch.size() && i < parsed.size(); ++i) {
    apply_layer(rules, files[batch[i]].rel_path, parsed[i].nodes);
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

// Whether the batch's contents are needed after its parse: kept for a parse that may run again,
// freed file by file as the parse goes otherwise.
enum class Contents { Keep, Release };

// Parses the batch's files, their contents moved into the parser's inputs (no copy) and, when
// kept, back.
Result<std::vector<ParsedFile>> parse_batch(Parser& parser, std::vector<FileToIndex>& files,
                                            const std::vector<size_t>& batch, Contents contents) {
  std::vector<SourceFile> sources;
  sources.reserve(batch.size());
  for (size_t i : batch) {
    sources.push_back(
        {files[i].rel_path, std::move(files[i].content), fqn_stem(files[i].rel_path)});
  }
  if (contents == Contents::Release) return parser.parse_and_release(sources);
  Result<std::vector<ParsedFile>> parsed = parser.parse_files(sources);
  for (size_t k = 0; k < batch.size(); ++k) files[batch[k]].content = std::move(sources[k].content);
  return parsed;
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

// Reads again, on the worker pool, the texts of the batch's unchanged files (dropped once hashed).
// A file that cannot be read now leaves the batch: its stored rows stay as they are.
Result<void> reload_unchanged(std::vector<FileToIndex>& files, ParseOutcome& outcome) {
  std::vector<char> unread(outcome.batch.size(), 0);
  std::vector<std::string> warnings(outcome.batch.size());
  try {
    tbb::parallel_for(size_t{0}, outcome.batch.size(), [&](size_t k) {
      if (outcome.changed_in_batch[k]) return;
      FileToIndex& file = files[outcome.batch[k]];
      file.content = read_for_parse(file, unread[k], warnings[k]);
    });
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading files failed: {}", e.what())));
  }
  size_t kept = 0;
  for (size_t k = 0; k < outcome.batch.size(); ++k) {
    log_read_warning(warnings[k]);
    if (unread[k]) continue;
    outcome.batch[kept] = outcome.batch[k];
    outcome.changed_in_batch[kept] = outcome.changed_in_batch[k];
    ++kept;
  }
  outcome.batch.resize(kept);
  outcome.changed_in_batch.resize(kept);
  return {};
}

// Parses the changed files with the stored symbols of all others as seed. When the new symbols
// change how other files resolve (a symbol appeared, vanished or moved) or the seed's order
// differs from a full run's, parses again, with the changed files and those dependents, seeded
// in walk order, so that the rows equal those of a full run.
Result<ParseOutcome> parse_phase(Parser& parser, const std::optional<ProjectRules>& rules,
                                 Database& db, int64_t repo_id, const Found& found,
                                 std::vector<FileToIndex>& files,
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
  // With no stored symbol and every file changed, the batch below is the changed files and the
  // seed's order is a full run's: there is no second parse to keep the contents for.
  const Contents first_contents =
      stored.empty() && changed.size() == files.size() ? Contents::Release : Contents::Keep;
  Result<std::vector<ParsedFile>> first = parse_batch(parser, files, changed, first_contents);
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
    if (auto reloaded = reload_unchanged(files, outcome); !reloaded) {
      return fail(std::move(reloaded).error());
    }
    Result<std::vector<ParsedFile>> second =
        parse_batch(again, files, outcome.batch, Contents::Release);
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

// The first half of a file's write: its row, and its nodes in place of the stored ones. A new
// file of a bulk load has nothing stored yet (and no edge with its path).
Result<void, DbError> write_file_nodes(Database& db, int64_t repo_id, const FileToIndex& file,
                                       std::span<const CodeNode> nodes, bool bulk) {
  Result<int64_t, DbError> file_id = db.upsert_file(repo_id, file.rel_path, file.hash,
                                                    file.language, file.byte_size, file.line_count);
  if (!file_id) return fail(std::move(file_id).error());
  if (!bulk) {
    if (auto r = db.delete_nodes_for_file(*file_id); !r) return r;
    if (auto r = db.delete_edges_for_file(repo_id, file.rel_path); !r) return r;
  }
  return db.insert_nodes(*file_id, repo_id, nodes);
}

void log_file_written(const FileToIndex& file, size_t nodes, size_t edges) {
  log::debug(kTarget, "Indexed: {} ({} nodes, {} edges)", file.rel_path, nodes, edges);
}

// What the write phase knows of the stored files before it writes.
struct StoredFiles {
  /// Whether the stored files could be read; the other members count only then.
  bool known = false;
  size_t count = 0;
  /// Whether every stored file of the repository is among the found ones.
  bool none_vanished = false;
};

// Whether this run loads into empty tables: the store found no file, node or edge stored. Then
// there is no stored path to rewrite, no row of a written file to delete first and no vanished file
// to remove. Otherwise the store defers only its full-text updates (when allowed).
Result<bool, DbError> begin_bulk_load(Database& db, bool allowed, const StoredFiles& stored) {
  if (!allowed) return false;
  Result<Database::LoadMode, DbError> mode = db.begin_bulk_load();
  if (!mode) return fail(std::move(mode).error());
  return *mode == Database::LoadMode::Bulk && stored.known && stored.count == 0;
}

// Whether the edge path rewrite and the removal of vanished files would change nothing: no stored
// file vanished and every stored edge path is a found file's (so none is an absolute one to
// rewrite, nor one to delete). Both would otherwise pass over every stored edge.
Result<bool, DbError> paths_are_current(Database& db, const Found& found,
                                        const StoredFiles& stored) {
  // With no file found, the removal deletes every edge of the repository, those without a path too.
  if (!stored.known || !stored.none_vanished || found.rel_paths.empty()) return false;
  Result<std::vector<std::string>, DbError> edge_paths = db.distinct_edge_paths();
  if (!edge_paths) return fail(std::move(edge_paths).error());
  const std::unordered_set<std::string_view> current(found.rel_paths.begin(),
                                                     found.rel_paths.end());
  return std::all_of(edge_paths->begin(), edge_paths->end(),
                     [&](const std::string& path) { return current.count(path) != 0; });
}

// A run's write, open: every write of the run happens in its transaction, and any failure rolls
// everything back.
struct OpenWrite {
  Transaction transaction;
  /// Whether the run loads into empty tables.
  bool bulk = false;
  /// Whether the stored edge paths need neither the rewrite nor the removal of vanished files.
  bool current = true;
};

Result<OpenWrite, DbError> open_write(Database& db, int64_t repo_id, const Found& found,
                                      bool bulk_allowed, const StoredFiles& stored) {
  Result<Transaction, DbError> transaction = db.transaction();
  if (!transaction) return fail(std::move(transaction).error());
  Result<bool, DbError> bulk = begin_bulk_load(db, bulk_allowed, stored);
  if (!bulk) return fail(std::move(bulk).error());
  Result<bool, DbError> current = *bulk ? true : paths_are_current(db, found, stored);
  if (!current) return fail(std::move(current).error());
  if (!*current) {
    Result<uint64_t, DbError> normalized =
        db.normalize_edge_paths(repo_id, found.root, found.rel_paths);
    if (!normalized) return fail(std::move(normalized).error());
  }
  return OpenWrite{std::move(*transaction), *bulk, *current};
}

// Removes the vanished files and commits; the counts of the written files join the run's.
Result<void, DbError> close_write(Database& db, int64_t repo_id, const Found& found,
                                  OpenWrite& write, const IndexStats& counts, IndexStats& stats) {
  if (!write.current) {
    Result<uint64_t, DbError> removed = db.delete_removed_files(repo_id, found.rel_paths);
    if (!removed) return fail(std::move(removed).error());
  }
  if (auto r = write.transaction.commit(); !r) return r;
  stats.nodes += counts.nodes;
  stats.edges += counts.edges;
  stats.files_indexed += counts.files_indexed;
  return {};
}

// Writes every parsed file and removes the vanished ones in one transaction.
Result<void, DbError> write_phase(Database& db, int64_t repo_id, const Found& found,
                                  const std::vector<FileToIndex>& files, ParseOutcome& parse,
                                  bool bulk_allowed, const StoredFiles& stored, IndexStats& stats) {
  Result<OpenWrite, DbError> write = open_write(db, repo_id, found, bulk_allowed, stored);
  if (!write) return fail(std::move(write).error());
  IndexStats counts;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const FileToIndex& file = files[parse.batch[i]];
    ParsedFile& parsed = parse.parsed[i];
    if (auto r = write_file_nodes(db, repo_id, file, parsed.nodes, write->bulk); !r) return r;
    if (auto r = db.insert_edges(repo_id, parsed.edges); !r) return r;
    counts.nodes += parsed.nodes.size();
    counts.edges += parsed.edges.size();
    if (i < parse.changed_in_batch.size() && parse.changed_in_batch[i]) ++counts.files_indexed;
    log_file_written(file, parsed.nodes.size(), parsed.edges.size());
    parsed = ParsedFile{};  // written: its memory goes back before the indexes are built
  }
  return close_write(db, repo_id, found, *write, counts, stats);
}

// Takes a streamed parse run's results and writes them as they come: each file's row and nodes
// while later files are still parsed, then each file's edges. The rows equal those of a parse
// followed by a write, since every node write (and delete) comes before any edge write. The
// stream calls it one file at a time, in walk order, from one thread of the pool or another.
struct StreamWriter {
  Database& db;
  int64_t repo_id;
  const std::vector<FileToIndex>& files;
  const std::optional<ProjectRules>& rules;
  bool bulk;
  IndexStats counts;
  std::vector<size_t> node_counts = std::vector<size_t>(files.size(), 0);
  /// Files that could not be read again for their parse: they are left out like a file that
  /// could not be read at all, their warning logged in turn (each element of both is written by
  /// the worker reading that file).
  std::vector<char> unread = std::vector<char>(files.size(), 0);
  std::vector<std::string> warnings = std::vector<std::string>(files.size());
  std::optional<DbError> error;

  bool take_nodes(size_t i, std::vector<CodeNode>& nodes) {
    log_read_warning(warnings[i]);
    if (unread[i]) return true;
    if (rules) apply_layer(*rules, files[i].rel_path, nodes);
    if (auto r = write_file_nodes(db, repo_id, files[i], nodes, bulk); !r) {
      error = std::move(r).error();
      return false;
    }
    node_counts[i] = nodes.size();
    counts.nodes += nodes.size();
    return true;
  }

  bool take_edges(size_t i, std::vector<CodeEdge>& edges) {
    if (unread[i]) return true;
    if (auto r = db.insert_edges(repo_id, edges); !r) {
      error = std::move(r).error();
      return false;
    }
    counts.edges += edges.size();
    ++counts.files_indexed;
    log_file_written(files[i], node_counts[i], edges.size());
    return true;
  }
};

// Parses and writes every found file of a run that nothing stored refers to (no stored file, so
// no stored symbol to seed the parse, and every file changed), the rows going in while the files
// are parsed. Logs the parse and database phases as a parse followed by a write does. False when
// the parse run failed: then nothing is written.
Result<bool, DbError> stream_phase(Parser& parser, const std::optional<ProjectRules>& rules,
                                   Database& db, int64_t repo_id, const Found& found,
                                   std::vector<FileToIndex>& files, bool bulk_allowed,
                                   const StoredFiles& stored, IndexStats& stats) {
  const Clock::time_point started = Clock::now();
  Result<OpenWrite, DbError> write = open_write(db, repo_id, found, bulk_allowed, stored);
  if (!write) return fail(std::move(write).error());
  std::vector<SourceFile> sources;
  sources.reserve(files.size());
  for (FileToIndex& file : files) {
    sources.push_back({file.rel_path, std::move(file.content), fqn_stem(file.rel_path)});
  }
  StreamWriter writer{db, repo_id, files, rules, write->bulk};
  const auto read_again = [&](size_t i) {
    return read_for_parse(files[i], writer.unread[i], writer.warnings[i]);
  };
  Result<bool> parsed = parser.parse_streamed(
      sources,
      {read_again,
       [&](size_t i, std::vector<CodeNode>& nodes) { return writer.take_nodes(i, nodes); },
       [&](size_t i, std::vector<CodeEdge>& edges) { return writer.take_edges(i, edges); }});
  if (writer.error) return fail(std::move(*writer.error));
  if (!parsed) {
    log::warn(kTarget, "Parse error: {}", to_string(parsed.error()));
    if (auto r = write->transaction.rollback(); !r) return fail(std::move(r).error());
    return false;
  }
  log::info(kTarget, "Phase 4 (parse): {}ms, {} files parsed", elapsed_ms(started), files.size());
  if (auto r = close_write(db, repo_id, found, *write, writer.counts, stats); !r) {
    return fail(std::move(r).error());
  }
  log::info(kTarget, "Phase 5 (db insert): {}ms", elapsed_ms(started));
  return true;
}

// The end of a run that wrote: marks the repository indexed and logs the counts.
template <typename Finish>
Result<IndexStats> mark_and_finish(Database& db, int64_t repo_id, IndexStats& stats,
                                   const Finish& finish) {
  if (auto marked = db.mark_repo_indexed(repo_id); !marked) return fail(db_error(marked.error()));
  finish();
  log::info(kTarget, "Indexed in {}ms: {} files ({} unchanged, {} skipped), {} nodes, {} edges",
            stats.duration_ms, stats.files_indexed, stats.files_unchanged, stats.files_skipped,
            stats.nodes, stats.edges);
  return stats;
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

  // With nothing stored, every file is parsed and written as it is read: the stream reads each
  // file again when its turn comes instead of holding every text from the hash pass on.
  const std::optional<std::unordered_map<std::string, std::string>> stored_read =
      stored_hashes(db, repo_id);
  const std::unordered_map<std::string, std::string> stored =
      stored_read.value_or(std::unordered_map<std::string, std::string>{});
  const bool cold = stored_read.has_value() && stored.empty();

  phase = Clock::now();
  Result<std::vector<FileToIndex>> read = read_phase(*found, cold ? nullptr : &stored);
  if (!read) return fail(std::move(read).error());
  log::info(kTarget, "Phase 2 (hash+read): {}ms, {} files read", elapsed_ms(phase), read->size());

  phase = Clock::now();
  std::vector<FileToIndex> files = std::move(*read);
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

  const std::vector<std::string> removed = removed_paths(stored, *found);
  const StoredFiles stored_files{stored_read.has_value(), stored.size(), removed.empty()};
  if (cold && !files.empty()) {
    Result<bool, DbError> streamed = stream_phase(parser_, rules_, db, repo_id, *found, files,
                                                  load_in_bulk, stored_files, stats);
    if (!streamed) return fail(db_error(streamed.error()));
    if (!*streamed) return finish();
    return mark_and_finish(db, repo_id, stats, finish);
  }

  phase = Clock::now();
  Result<ParseOutcome> parsed =
      parse_phase(parser_, rules_, db, repo_id, *found, files, changed, removed);
  if (!parsed) return fail(std::move(parsed).error());
  if (parsed->failed) return finish();
  for (FileToIndex& file : files) std::string().swap(file.content);
  log::info(kTarget, "Phase 4 (parse): {}ms, {} files parsed", elapsed_ms(phase),
            parsed->batch.size());

  phase = Clock::now();
  if (auto written =
          write_phase(db, repo_id, *found, files, *parsed, load_in_bulk, stored_files, stats);
      !written) {
    return fail(db_error(written.error()));
  }
  log::info(kTarget, "Phase 5 (db insert): {}ms", elapsed_ms(phase));
  return mark_and_finish(db, repo_id, stats, finish);
}

}  // namespace tw::index
