// The search pipeline: from a task text to a context capsule in one call (intent, budget scaled
// by intent and task length, hybrid search, capsule, blast radius) over a graph ranked by
// `load_ranked_graph`. The one operation of the search subsystem that can fail. Runs on the
// caller's thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/impact.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/capsule.h"
#include "tw/search/repo_files.h"
#include "tw/store/db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::pipeline {

struct PipelineResult {
  /// The intent's lowercase word.
  std::string intent;
  capsule::ContextCapsule capsule;
  /// Absent for Explore.
  std::optional<impact::BlastRadius> impact;
};

struct PipelineOptions {
  /// The repository's files (its root and read bound); required.
  const search::RepoFiles* files = nullptr;
  /// The caller's token budget before scaling.
  uint64_t budget = 0;
  /// None: detected from the task.
  std::optional<Intent> intent;
  /// 0 stands for 20.
  uint64_t search_limit = 0;
  /// The symbols kept beside the graph; null: read from the store for this call.
  const SymbolTable* symbols = nullptr;
  /// The most tokens the caller asked for: the scaled budget never exceeds it. None: the budget
  /// is a default, and scaling may take it up to twice its size.
  std::optional<uint64_t> max_tokens;
  /// The symbols the task names as its language writes them (resolved by the caller): they lead
  /// the ranking, in this order.
  std::vector<std::string> leading;
};

/// min(2 × budget, floor(budget × intent factor × length factor)), saturating.
uint64_t adjusted_budget(uint64_t budget, Intent intent, size_t task_bytes);

/// `adjusted_budget` of the options' budget, no larger than their `max_tokens` when given.
uint64_t capped_budget(const PipelineOptions& options, Intent intent, size_t task_bytes);

/// Fails when the symbols cannot be read ("Failed to get nodes: {}", Database kind) and when the
/// search meets damage or an I/O failure in the store ("Failed to search the index: {}", Database
/// kind, its cause kept): an answer from the fallback would hide it. The graph's PageRank scores
/// are used as given.
Result<PipelineResult> run_pipeline_ext(Database& db, const CodeGraph& graph, std::string_view task,
                                        int64_t repo_id, const PipelineOptions& options);

/// `run_pipeline_ext` with the search limit 20 and the symbols read from the store.
Result<PipelineResult> run_pipeline(Database& db, const CodeGraph& graph, std::string_view task,
                                    int64_t repo_id, const search::RepoFiles& files,
                                    uint64_t budget, std::optional<Intent> intent);

}  // namespace tw::pipeline
