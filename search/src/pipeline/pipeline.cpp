/*
 * Runs a search task from start to end. It settles the intent, scales the token budget to it,
 * ranks the hybrid store hits, and builds a capsule of code from the ranked symbols within the
 * budget. For every intent except Explore, it also measures the blast radius of the top hits.
 * Store errors stop the run only when may_fall_back refuses them, and the symbol table is read
 * from the database unless the caller lends one. Each step is timed and logged under one target.
 */
#include "tw/search/pipeline.h"

#include "tw/core/check.h"
#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/search/budget.h"
#include "tw/search/hybrid.h"
#include "tw/search/intent.h"

#include "log_targets.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tw::pipeline {

namespace {

constexpr std::string_view kTarget = log_targets::search::kPipeline;
constexpr uint64_t kDefaultLimit = 20;
constexpr size_t kImpactSeeds = 5;

using Clock = std::chrono::steady_clock;

double intent_factor(Intent intent) {
  switch (intent) {
    case Intent::Explore:
      return 0.8;
    case Intent::Debug:
      return 1.2;
    case Intent::Modify:
      return 1.0;
    case Intent::Refactor:
      return 1.5;
    case Intent::Review:
      return 1.3;
  }
  // This line is reached only for an intent value outside the listed cases.
  return 1.0;
}

// Longer tasks get more room: 50 bytes or fewer give 1.0, 51 to 100 bytes give 1.1, and anything
// longer gives 1.3.
double length_factor(size_t task_bytes) {
  if (task_bytes <= 50) return 1.0;
  if (task_bytes <= 100) return 1.1;
  return 1.3;
}

// Whether the fuzzy search may stand in for a failed store search: not when the index is
// damaged or cannot be read, which the caller must hear of to repair it or to say so.
bool may_fall_back(const DbError& error) { return !error.is_damage() && !error.is_io_failure(); }

}  // namespace

uint64_t adjusted_budget(uint64_t budget, Intent intent, size_t task_bytes) {
  // The cap is twice the budget, or the largest value when doubling would overflow. Example: 1000
  // tokens, Refactor and a 120-byte task give 1000 × 1.5 × 1.3 = 1950, which is under the cap of
  // 2000, so the result is 1950.
  const uint64_t cap = budget > std::numeric_limits<uint64_t>::max() / 2
                           ? std::numeric_limits<uint64_t>::max()
                           : budget * 2;
  const uint64_t scaled = search::saturating_floor(
      static_cast<double>(budget) * intent_factor(intent) * length_factor(task_bytes));
  return std::min(cap, scaled);
}

uint64_t capped_budget(const PipelineOptions& options, Intent intent, size_t task_bytes) {
  const uint64_t adjusted = adjusted_budget(options.budget, intent, task_bytes);
  // max_tokens, when set, can only lower the adjusted budget, never raise it.
  return options.max_tokens ? std::min(adjusted, *options.max_tokens) : adjusted;
}

Result<PipelineResult> run_pipeline_ext(Database& db, const CodeGraph& graph, std::string_view task,
                                        int64_t repo_id, const PipelineOptions& options) {
  TW_CHECK(options.files != nullptr, "run_pipeline_ext needs the repository's files");
  const auto start = Clock::now();
  // value_or evaluates its argument first, so detect_intent runs even when the caller gave an
  // intent.
  const Intent intent = options.intent.value_or(intent::detect_intent(task));
  const uint64_t budget = capped_budget(options, intent, task.size());
  log::debug(kTarget, "Pipeline intent: {} for task: {} (budget: {} -> {})", to_string(intent),
             task, options.budget, budget);

  auto step = Clock::now();
  // A search limit of zero means the default of 20.
  const uint64_t limit = options.search_limit == 0 ? kDefaultLimit : options.search_limit;
  const hybrid::SearchRequest request{task, intent, repo_id, limit, {}, {}};
  const hybrid::StoreHits hits = hybrid::gather_hits(db, task, repo_id, limit);
  // Other store errors do not end the run; ranking goes on with the hits that were gathered.
  if (hits.store_error && !may_fall_back(*hits.store_error)) {
    return fail(Error::database("Failed to search the index: " + to_string(*hits.store_error),
                                to_error(*hits.store_error).db));
  }
  const std::vector<ranking::ScoredNode> ranked =
      ranking::led_by(hybrid::rank_hits(hits, graph, request), options.leading);
  log::debug(kTarget, "Hybrid search returned {} results in {}ms", ranked.size(), elapsed_ms(step));
  // Finding no results is not a failure: the capsule is still built, from an empty ranking.
  if (ranked.empty()) log::info(kTarget, "No search results found for task: {}", task);

  step = Clock::now();
  // This is declared outside the if so that `symbols` may point at it until the function returns.
  SymbolTable loaded;
  const SymbolTable* symbols = options.symbols;
  if (symbols == nullptr) {
    auto read = SymbolTable::read(db, repo_id);
    if (!read) {
      return fail(Error::database("Failed to get nodes: " + to_string(read.error()),
                                  to_error(read.error()).db));
    }
    loaded = std::move(*read);
    symbols = &loaded;
    log::debug(kTarget, "Loaded {} nodes in {}ms", symbols->node_count(), elapsed_ms(step));
  }

  step = Clock::now();
  PipelineResult result;
  result.intent = std::string(intent::intent_word(intent));
  result.capsule = capsule::build_capsule(ranked, *symbols, graph, budget, *options.files);
  log::debug(kTarget, "Capsule built in {}ms ({}/{} tokens)", elapsed_ms(step),
             result.capsule.total_tokens, budget);

  // Under Explore no impact is computed, and result.impact is left unset.
  if (intent != Intent::Explore) {
    step = Clock::now();
    std::vector<FQN> seeds;
    // At most kImpactSeeds (5) of the best-ranked FQNs seed the analysis, which goes three levels
    // deep for Refactor and two for every other intent.
    for (size_t i = 0; i < ranked.size() && i < kImpactSeeds; ++i) seeds.push_back(ranked[i].fqn);
    result.impact = impact::compute_blast_radius(graph, seeds, intent == Intent::Refactor ? 3 : 2);
    log::debug(kTarget, "Impact analysis in {}ms: {} affected symbols", elapsed_ms(step),
               result.impact->total_affected);
  }
  log::info(kTarget, "Pipeline completed in {}ms (intent={}, results={}, tokens={}/{})",
            elapsed_ms(start), to_string(intent), ranked.size(), result.capsule.total_tokens,
            budget);
  return result;
}

Result<PipelineResult> run_pipeline(Database& db, const CodeGraph& graph, std::string_view task,
                                    int64_t repo_id, const search::RepoFiles& files,
                                    uint64_t budget, std::optional<Intent> intent) {
  // Every other option is zero, null or empty, so run_pipeline_ext applies its defaults.
  return run_pipeline_ext(db, graph, task, repo_id,
                          {&files, budget, intent, 0, nullptr, std::nullopt, {}});
}

}  // namespace tw::pipeline
