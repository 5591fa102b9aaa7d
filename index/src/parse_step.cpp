#include "parse_step.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/core/types.h"

#include "incremental.h"
#include "run_log.h"

#include <optional>
#include <string_view>
#include <unordered_set>

namespace tw::index::run {

void apply_layer(const CompiledLayers& layers, std::string_view path,
                 std::vector<CodeNode>& nodes) {
  const std::string* layer = layers.layer_for_path(path);
  if (layer == nullptr) return;
  for (CodeNode& node : nodes) node.layer = *layer;
}

Result<ParseOutcome, DbError> parse_step(RunState& run, Parser parser) {
  ParseOutcome outcome;
  const std::vector<size_t>& changed = run.plan.changed;
  if (changed.empty()) return outcome;
  std::unordered_set<std::string_view> changed_paths;
  for (size_t i : changed) changed_paths.insert(run.files[i].rel_path);
  incremental::StoredSymbols stored(run.db, run.repo_id, run.found.rel_paths, changed_paths);
  std::optional<DbError> lookup_failed;
  parser = std::move(parser).with_symbol_lookup(
      [&](const std::vector<std::string>& names) -> Result<std::vector<SymbolSeed>> {
        Result<std::vector<SymbolSeed>, DbError> seed = stored.seed_for(names);
        if (seed) return std::move(seed).value();
        lookup_failed = seed.error();
        return fail(to_error(seed.error()));
      });
  std::vector<SourceFile> sources;
  sources.reserve(changed.size());
  for (size_t i : changed) {
    FileToIndex& file = run.files[i];
    sources.push_back({file.rel_path, std::move(file.content), fqn_stem(file.rel_path)});
  }
  Result<std::vector<ParsedFile>> parsed = parser.parse_and_release(sources);
  if (!parsed && lookup_failed) return fail(std::move(*lookup_failed));
  if (!parsed) {
    log::warn(kTarget, "Parse error: {}", to_string(parsed.error()));
    outcome.failed = true;
    return outcome;
  }
  outcome.batch = changed;
  outcome.parsed = std::move(*parsed);
  for (size_t i = 0; i < outcome.batch.size() && i < outcome.parsed.size(); ++i) {
    apply_layer(run.layers, run.files[outcome.batch[i]].rel_path, outcome.parsed[i].nodes);
  }
  return outcome;
}

}  // namespace tw::index::run
