#include "parse_step.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/core/types.h"

#include "header_folders.h"
#include "incremental.h"
#include "resolve_again.h"
#include "run_log.h"
#include "shared_names.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace tw::index::run {
namespace {

// Parses the files of `batch` (walk order), their contents moved into the parser's inputs; the
// stored symbols of every other file that their calls name seed the symbol table.
Result<ParseOutcome, DbError> parse_batch(RunState& run, std::vector<size_t> batch, Parser parser) {
  ParseOutcome outcome;
  if (batch.empty()) return outcome;
  std::unordered_set<std::string_view> parsed_paths;
  for (size_t i : batch) parsed_paths.insert(run.files[i].rel_path);
  incremental::StoredSymbols stored(run.db, run.repo_id, run.found.rel_paths, parsed_paths);
  std::optional<DbError> lookup_failed;
  parser = std::move(parser).with_symbol_lookup(
      [&](const std::vector<std::string>& names) -> Result<std::vector<SymbolSeed>> {
        Result<std::vector<SymbolSeed>, DbError> seed = stored.seed_for(names);
        if (seed) return std::move(seed).value();
        lookup_failed = seed.error();
        return fail(to_error(seed.error()));
      });
  std::vector<SourceFile> sources;
  sources.reserve(batch.size());
  for (size_t i : batch) {
    FileToIndex& file = run.files[i];
    sources.push_back({file.rel_path, std::move(file.content), fqn_stem(file.rel_path),
                       cpp_beside(run.found.cpp_header_folders, file.rel_path)});
  }
  Result<std::vector<ParsedFile>> parsed = parser.parse_and_release(sources);
  if (!parsed && lookup_failed) return fail(std::move(*lookup_failed));
  if (!parsed) {
    log::warn(kTarget, "Parse error: {}", to_string(parsed.error()));
    outcome.failed = true;
    return outcome;
  }
  outcome.batch = std::move(batch);
  outcome.parsed = std::move(*parsed);
  for (size_t i = 0; i < outcome.batch.size() && i < outcome.parsed.size(); ++i) {
    apply_layer(run.layers, run.files[outcome.batch[i]].rel_path, outcome.parsed[i].nodes);
  }
  return outcome;
}

// The changed files and the unchanged ones to parse again, in walk order, each read again (the
// parse took the changed files' contents; the unchanged ones were never kept). A file that cannot
// be read now is left out, its stored rows as they are, its warning logged.
std::vector<size_t> read_batch_again(RunState& run, const std::vector<size_t>& again) {
  std::vector<size_t> both;
  std::merge(run.plan.changed.begin(), run.plan.changed.end(), again.begin(), again.end(),
             std::back_inserter(both));
  std::vector<size_t> batch;
  for (size_t i : both) {
    char unread = 0;
    std::string warning;
    FileToIndex& file = run.files[i];
    file.content = read_for_parse(run.found, file, unread, warning);
    log_read_warning(warning);
    if (!unread) batch.push_back(i);
  }
  return batch;
}

}  // namespace

void apply_layer(const CompiledLayers& layers, std::string_view path,
                 std::vector<CodeNode>& nodes) {
  const std::string* layer = layers.layer_for_path(path);
  if (layer == nullptr) return;
  for (CodeNode& node : nodes) node.layer = *layer;
}

Result<ParseOutcome, DbError> parse_step(RunState& run,
                                         const std::vector<CompiledBinding>& bindings,
                                         std::chrono::microseconds parse_budget) {
  const auto parser = [&] {
    return Parser().with_bindings(bindings).with_parse_budget(parse_budget);
  };
  TW_TRY(outcome, parse_batch(run, run.plan.changed, parser()));
  if (outcome.failed) return outcome;
  TW_TRY(held, held_elsewhere(run, outcome));
  TW_TRY(names, redefined_names(run, outcome, held));
  TW_TRY(resolving, files_to_resolve_again(run, outcome, names));
  TW_TRY(sharing, files_sharing_edges(run, outcome));
  std::vector<size_t> again;
  std::set_union(resolving.begin(), resolving.end(), sharing.begin(), sharing.end(),
                 std::back_inserter(again));
  if (again.empty()) return outcome;
  log::debug(kTarget,
             "{} unchanged files parsed again: their calls may resolve otherwise now, or an edge "
             "they share with a written file may change hands",
             again.size());
  outcome = ParseOutcome{};  // its results go before the batch is parsed again
  return parse_batch(run, read_batch_again(run, again), parser());
}

}  // namespace tw::index::run
