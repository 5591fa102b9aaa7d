#include "tw/graph/ranking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace tw::ranking {
namespace {

struct Weights {
  double text;
  double lexical;
  double pagerank;
};

// One row per intent: Explore, Debug, Modify, Refactor, Review.
constexpr std::array<Weights, 5> kWeights = {{
    {0.5, 0.3, 0.2},
    {0.4, 0.2, 0.4},
    {0.4, 0.3, 0.3},
    {0.3, 0.2, 0.5},
    {0.4, 0.3, 0.3},
}};

constexpr double kMinRange = 1e-10;

// Min-max normalisation in list order; NaN scores take no part in the bounds (and stay NaN).
std::vector<double> normalise(const ScoredList& list) {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool all_zero = true;
  for (const auto& [fqn, score] : list) {
    if (std::isnan(score)) continue;
    low = std::min(low, score);
    high = std::max(high, score);
    if (score != 0.0) all_zero = false;
  }
  std::vector<double> normalised;
  normalised.reserve(list.size());
  const bool degenerate = !(high - low > kMinRange);
  for (const auto& [fqn, score] : list) {
    if (std::isnan(score)) {
      normalised.push_back(score);
    } else if (degenerate) {
      // Equal scores (one entry included) all rank first in their list, unless they are all 0.
      normalised.push_back(all_zero ? 0.0 : 1.0);
    } else {
      normalised.push_back((score - low) / (high - low));
    }
  }
  return normalised;
}

// Higher score first; a NaN ties with everything, so no comparison-sorting algorithm's
// preconditions are assumed: a plain stable merge sort.
bool before(const ScoredNode& a, const ScoredNode& b) { return a.score > b.score; }

void stable_sort_by_score(std::vector<ScoredNode>& list) {
  std::vector<ScoredNode> buffer(list.size());
  for (size_t width = 1; width < list.size(); width *= 2) {
    for (size_t lo = 0; lo < list.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, list.size());
      const size_t hi = std::min(lo + 2 * width, list.size());
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi)
        buffer[out++] = std::move(before(list[b], list[a]) ? list[b++] : list[a++]);
      while (a < mid) buffer[out++] = std::move(list[a++]);
      while (b < hi) buffer[out++] = std::move(list[b++]);
    }
    list.swap(buffer);
  }
}

double top_pagerank(const CodeGraph& graph) {
  double top = 0.0;
  for (double score : graph.pagerank) {
    if (score > top) top = score;  // false for NaN
  }
  return top > kMinRange ? top : kMinRange;
}

}  // namespace

std::vector<ScoredNode> fuse_scores(const ScoredList& text, const ScoredList& lexical,
                                    const CodeGraph& graph, Intent intent, uint64_t max_results) {
  const Weights weights = kWeights[static_cast<size_t>(intent)];
  std::vector<ScoredNode> merged;
  std::unordered_map<std::string_view, size_t> position;
  const auto entry = [&](const FQN& fqn) -> ScoredNode& {
    auto [hit, fresh] = position.try_emplace(fqn.text, merged.size());
    if (fresh) merged.push_back(ScoredNode{fqn});
    return merged[hit->second];
  };
  const std::vector<double> text_norm = normalise(text);
  for (size_t i = 0; i < text.size(); ++i) entry(text[i].first).text_score = text_norm[i];
  const std::vector<double> lexical_norm = normalise(lexical);
  for (size_t i = 0; i < lexical.size(); ++i) {
    entry(lexical[i].first).lexical_score = lexical_norm[i];
  }

  if (graph.node_index_size() > 0 && !graph.pagerank.empty()) {
    const double top = top_pagerank(graph);
    for (ScoredNode& node : merged) {
      if (auto at = graph.node_index(node.fqn.text))
        node.pagerank_score = graph.pagerank[*at] / top;
    }
  }
  for (ScoredNode& node : merged) {
    node.score = weights.text * node.text_score + weights.lexical * node.lexical_score +
                 weights.pagerank * node.pagerank_score;
  }
  stable_sort_by_score(merged);
  // A symbol the text search did not find never ranks above one it found, however central: a
  // hub reached through the graph alone only follows the matches.
  std::unordered_set<std::string_view> matched;  // views into `text`, which outlives this
  for (const auto& [fqn, score] : text) matched.insert(fqn.text);
  std::stable_partition(merged.begin(), merged.end(), [&matched](const ScoredNode& node) {
    return matched.contains(node.fqn.text);
  });
  if (merged.size() > max_results) merged.resize(max_results);
  return merged;
}

}  // namespace tw::ranking
