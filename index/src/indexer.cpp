// The run as a straight sequence: walk, read, plan, parse, write, mark. A damaged database is
// repaired and the run tried again with the same options and a fresh parser.
#include "tw/index/indexer.h"

#include "tw/core/log.h"
#include "tw/core/rules.h"
#include "tw/core/try.h"
#include "tw/parser/parser.h"
#include "tw/store/repos.h"

#include "header_folders.h"
#include "parse_step.h"
#include "read_step.h"
#include "run_log.h"
#include "run_plan.h"
#include "run_state.h"
#include "walk_step.h"
#include "write_step.h"

#include <algorithm>
#include <optional>

namespace tw::index {
namespace {

using run::Clock;
using run::elapsed_ms;
using run::kTarget;

// The storage error that failed a run, kept beside the run's error so that a damaged database
// can be told from other failures.
struct StoreFailure {
  std::optional<DbError> error;

  Error operator()(const DbError& failed) {
    error = failed;
    return to_error(failed);
  }
  bool damaged() const { return error && error->is_damage(); }
};

// One run over `root`: what `Indexer::index_repo` does, without the repair of a damaged database.
struct RunOnce {
  const IndexOptions& options;
  const std::vector<CompiledBinding>& bindings;
  const CompiledLayers& layers;
  Database& db;
  int64_t repo_id;
  StoreFailure failed;

  Result<IndexStats> operator()(const std::filesystem::path& root);
};

Result<IndexStats> RunOnce::operator()(const std::filesystem::path& root) {
  const Clock::time_point started = Clock::now();
  IndexStats stats;
  const auto finish = [&]() -> IndexStats {
    stats.duration_ms = elapsed_ms(started);
    return stats;
  };

  Clock::time_point phase = Clock::now();
  run::SkipLog skips(stats);
  TW_TRY(found, run::walk_step(root, options, skips));
  log::info(kTarget, "Phase 1 (walk): {}ms, {} files found", elapsed_ms(phase),
            found.rel_paths.size());

  run::StoredFiles stored = run::read_stored(db, repo_id);
  // A header whose neighbours now say otherwise is parsed again, as a clean run would parse it.
  run::forget_relanguaged_headers(found.cpp_header_folders, stored.hashes);
  phase = Clock::now();
  // A cold run keeps no text: each file is read again when it is parsed and written.
  TW_TRY(read, run::read_step(found, stored.cold() ? nullptr : &stored.hashes, skips));
  const uint64_t without_tree = run::skip_unchanged_without_tree(stored, read, skips);
  skips.finish();
  log::info(kTarget, "Phase 2 (hash+read): {}ms, {} files read", elapsed_ms(phase), read.size());

  phase = Clock::now();
  std::vector<run::FileToIndex> files = std::move(read);
  const run::RunPlan plan = run::plan_run(options, stored, found, files);
  // The stored hashes have done their part: they are not held while the files are written.
  run::StoredHashes().swap(stored.hashes);
  log::info(kTarget, "Phase 3 (filter unchanged): {}ms, {} changed, {} unchanged",
            elapsed_ms(phase), plan.changed.size(), plan.unchanged);
  log::debug(kTarget, "{}", run::describe(plan));
  stats.files_unchanged = plan.unchanged - without_tree;
  if (plan.skip_write) {
    log::info(kTarget, "All {} files unchanged, skipping reindex", stats.files_unchanged);
    return finish();
  }

  run::RunState state{db, repo_id, found, files, plan, layers, stats};
  if (plan.stream) {
    Result<bool, DbError> streamed = run::stream_step(
        state, Parser().with_bindings(bindings).with_parse_budget(options.parse_budget));
    if (!streamed) return fail(failed(streamed.error()));
    if (!*streamed) return finish();
  } else {
    phase = Clock::now();
    Result<run::ParseOutcome, DbError> parsed =
        run::parse_step(state, bindings, options.parse_budget);
    if (!parsed) return fail(failed(parsed.error()));
    if (parsed->failed) return finish();
    for (run::FileToIndex& file : files) std::string().swap(file.content);
    log::info(kTarget, "Phase 4 (parse): {}ms, {} files parsed", elapsed_ms(phase),
              parsed->batch.size());

    phase = Clock::now();
    if (auto written = run::write_step(state, *parsed); !written) {
      return fail(failed(written.error()));
    }
    log::info(kTarget, "Phase 5 (db insert): {}ms", elapsed_ms(phase));
  }

  if (auto marked = store::repos::mark_repo_indexed(db, repo_id); !marked)
    return fail(failed(marked.error()));
  if (auto marked = run::mark_extraction_version(db); !marked) {
    return fail(failed(marked.error()));
  }
  finish();
  log::info(kTarget, "Indexed in {}ms: {} files ({} unchanged, {} skipped), {} nodes, {} edges",
            stats.duration_ms, stats.files_indexed, stats.files_unchanged, stats.files_skipped,
            stats.nodes, stats.edges);
  return stats;
}

}  // namespace

IndexOptions options_from_config(const Config& config) {
  IndexOptions options;
  options.ignore_patterns = config.ignore_patterns;
  options.rules = config.rules;
  options.max_file_size = config.max_file_size;
  options.max_files = config.max_files;
  options.filter_secrets = config.filter_secrets;
  return options;
}

Indexer::Indexer(IndexOptions options)
    : options_(std::move(options)),
      bindings_(options_.rules.compile_bindings()),
      layers_(options_.rules.compile_layers()) {
  if (options_.rules.bindings.size() > rules::kMaxBindings) {
    log::warn(kTarget, "Only the first {} of the {} bindings are applied", rules::kMaxBindings,
              options_.rules.bindings.size());
  }
}

Result<IndexStats> Indexer::index_repo(Database& db, int64_t repo_id,
                                       const std::filesystem::path& root) {
  Result<IndexStats> run = run_repaired(db, repo_id, root);
  if (!run) return run;
  // The run left the file whole: the next open need not read all of it to trust it.
  if (auto marked = db.mark_run_finished(); !marked) {
    log::warn(kTarget, "Index run not marked as finished: {}", to_string(marked.error()));
  }
  return run;
}

Result<bool> Indexer::files_differ(Database& db, int64_t repo_id,
                                   const std::filesystem::path& root) const {
  IndexStats stats;
  run::SkipLog skips(stats);
  TW_TRY(found, run::walk_step(root, options_, skips));
  run::StoredFiles stored = run::read_stored(db, repo_id);
  run::forget_relanguaged_headers(found.cpp_header_folders, stored.hashes);
  TW_TRY(read, run::read_step(found, stored.cold() ? nullptr : &stored.hashes, skips));
  const run::RunPlan plan = run::plan_run(options_, stored, found, read);
  return !plan.changed.empty() || !plan.vanished.empty();
}

Result<IndexStats> Indexer::run_repaired(Database& db, int64_t repo_id,
                                         const std::filesystem::path& root) {
  RunOnce run_once{options_, bindings_, layers_, db, repo_id, {}};
  Result<IndexStats> run = run_once(root);
  if (run || !run_once.failed.damaged()) return run;
  // A damaged database: the full-text index, which an outside write or an older file can put out
  // of step with the nodes, is built again and the run tried once more; then the database is
  // emptied and the repository indexed from scratch.
  const DbError damage = *run_once.failed.error;
  log::warn(kTarget, "Index database damaged, rebuilding the full-text index: {}",
            to_string(damage));
  if (auto rebuilt = db.rebuild_fulltext(); rebuilt) {
    run_once.failed = {};
    run = run_once(root);
    if (run || !run_once.failed.damaged()) return run;
  } else if (!rebuilt.error().is_corruption()) {
    return fail(to_error(rebuilt.error()));
  }
  if (auto recreated = db.recreate(run_once.failed.error.value_or(damage)); !recreated) {
    return fail(to_error(recreated.error()));
  }
  run_once.failed = {};
  return run_once(root);
}

}  // namespace tw::index
