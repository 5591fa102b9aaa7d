// Score fusion: two scored symbol lists (full-text relevance and lexical similarity) and the
// graph's PageRank merged into one ranked list, weighted by the task's intent. Pure; reads the
// graph only; returns an owned list.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tw::ranking {

/// One ranked symbol.
struct ScoredNode {
  FQN fqn;
  /// The fused score the list is ordered by.
  double score = 0.0;
  /// Normalised score from the first list (0 when absent from it).
  double text_score = 0.0;
  /// Normalised score from the second list (0 when absent from it).
  double lexical_score = 0.0;
  /// PageRank divided by the graph's largest (0 when the graph holds no score for it).
  double pagerank_score = 0.0;
  friend bool operator==(const ScoredNode&, const ScoredNode&) = default;
};

using ScoredList = std::vector<std::pair<FQN, double>>;

/// One entry per distinct FQN of the two lists, highest `score` first (ties in the order the
/// FQNs first appear, the first list before the second), at most `max_results` entries. Each
/// list is min-max normalised on its own; a list whose scores are all equal normalises to 1.0,
/// or to 0 when they are all 0.
std::vector<ScoredNode> fuse_scores(const ScoredList& text, const ScoredList& lexical,
                                    const CodeGraph& graph, Intent intent, uint64_t max_results);

/// The ranking with the symbols `leading` names first, in their order and above every other
/// score; a symbol already ranked moves up rather than appearing twice.
std::vector<ScoredNode> led_by(std::vector<ScoredNode> ranked,
                               std::span<const std::string> leading);

}  // namespace tw::ranking
