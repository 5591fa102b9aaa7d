/*
 * Ranks the symbols related to one FQN. Candidates come from the graph, up to two hops away in
 * either edge direction, and from the target's own file, and each gets its symbol record where the
 * table has one. score_candidate weighs graph proximity (0.4), name similarity (0.3) and structure
 * (0.3: same file and shared callers), drops scores of 0.05 or less and writes the reasons.
 * find_related sorts the rest and keeps the first `limit`.
 */
#include "tw/search/related.h"

#include "tw/core/text.h"
#include "tw/core/types.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>

namespace tw::related {
namespace {

// Decodes UTF-8 into scalars through text::next_scalar, which advances `pos`, so name_similarity
// counts characters rather than bytes.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(text::next_scalar(text, pos));
  return out;
}

// What one call learns of a candidate before scoring it.
struct Candidate {
  double proximity = 0.0;        // 0: not reached through the graph
  const Symbol* node = nullptr;  // the table's symbol of the FQN
};

using CandidateMap = std::unordered_map<std::string_view, Candidate>;

// Breadth-first over both edge directions, two hops deep: 1.0 for direct neighbours, 0.5 for
// the next ring; the first visit wins. Stops as soon as kMaxVisited nodes were visited.
void add_proximity(const CodeGraph& graph, NodeId start, CandidateMap& candidates) {
  std::vector<uint8_t> visited(graph.node_count(), 0);
  visited[start] = 1;
  size_t visited_count = 1;
  std::deque<std::pair<NodeId, uint32_t>> queue = {{start, 0}};
  const Digraph& digraph = graph.digraph;
  while (!queue.empty()) {
    const NodeId node = queue.front().first;
    const uint32_t depth = queue.front().second;
    queue.pop_front();
    if (depth >= 2) continue;
    auto visit = [&](NodeId neighbour) {
      // Refusing a visit ends the whole walk, not just the current node; the start counts as one
      // visited node.
      if (visited_count >= kMaxVisited) return false;
      if (visited[neighbour]) return true;
      visited[neighbour] = 1;
      ++visited_count;
      // Each node is recorded once, at its first visit, and the start itself never becomes a
      // candidate.
      candidates[graph.fqn_of(neighbour)].proximity = depth == 0 ? 1.0 : 0.5;
      queue.emplace_back(neighbour, depth + 1);
      return true;
    };
    for (EdgeId edge : digraph.out_edges(node)) {
      if (!visit(digraph.target(edge))) return;
    }
    for (EdgeId edge : digraph.in_edges(node)) {
      if (!visit(digraph.source(edge))) return;
    }
  }
}

// Gives each candidate the table's symbol of its FQN, if any.
void attach_nodes(const SymbolTable& symbols, CandidateMap& candidates) {
  for (auto& [fqn, candidate] : candidates) {
    if (candidate.node == nullptr) candidate.node = symbols.find(fqn);
  }
}

// The number of distinct callers of `candidate` that also call the target.
size_t shared_callers(const CodeGraph& graph, std::string_view candidate,
                      const std::vector<uint8_t>& target_callers) {
  const auto id = graph.node_index(candidate);
  if (!id) return 0;
  std::vector<NodeId> shared;
  for (EdgeId edge : graph.digraph.in_edges(*id)) {
    const NodeId source = graph.digraph.source(edge);
    if (target_callers[source]) shared.push_back(source);
  }
  // Several edges from one caller count once: edges from A, A and B, where both A and B call the
  // target, give 2.
  std::sort(shared.begin(), shared.end());
  return static_cast<size_t>(std::unique(shared.begin(), shared.end()) - shared.begin());
}

struct Target {
  std::string_view short_name;
  const Symbol* node = nullptr;
  std::vector<uint8_t> callers;  // graph node → calls the target
  // This is false when the target is outside the graph, where `callers` stays empty, or when it
  // has no incoming edge; shared_callers runs only when it is true.
  bool has_callers = false;
};

std::optional<RelatedResult> score_candidate(const CodeGraph& graph, const Target& target,
                                             std::string_view fqn, const Candidate& candidate) {
  RelatedResult result;
  result.fqn = std::string(fqn);
  double score = 0.0;
  if (candidate.proximity > 0) {
    score = 0.4 * candidate.proximity;
    result.reasons.push_back(fmt::format("proximity={:.2f}", candidate.proximity));
  }
  const double similarity = name_similarity(target.short_name, fqn_last_segment(fqn));
  if (similarity > 0) {
    score += 0.3 * similarity;
    result.reasons.push_back(fmt::format("name_similarity={:.2f}", similarity));
  }
  double structure = 0.0;
  if (target.node && candidate.node && candidate.node->file_path == target.node->file_path) {
    result.reasons.emplace_back("same_file");
    structure = 0.3;
  }
  const size_t shared = target.has_callers ? shared_callers(graph, fqn, target.callers) : 0;
  if (shared > 0) {
    // Structure can reach 1.3: 0.3 for the same file plus up to 1.0 from shared callers. A direct
    // neighbour in the same file with two shared callers and no name likeness scores 0.4 + 0.3 ×
    // 0.7 = 0.61.
    structure += std::min(0.2 * static_cast<double>(shared), 1.0);
    result.reasons.push_back(fmt::format("shared_callers={}", shared));
  }
  score += 0.3 * structure;
  // Written as a negation so that a NaN score is dropped as well. A candidate that shares only the
  // file, with nothing else, scores 0.09 and stays.
  if (!(score > 0.05)) return std::nullopt;
  result.score = score;
  if (candidate.node) {
    result.name = std::string(candidate.node->name);
    result.kind = std::string(to_string(candidate.node->kind));
    result.file_path = std::string(candidate.node->file_path);
  } else {
    // Without a record, the name falls back to the FQN's last segment and the file path stays
    // empty.
    result.name = std::string(fqn_last_segment(fqn));
    result.kind = "unknown";
  }
  return result;
}

}  // namespace

double name_similarity(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower(a);
  const std::string lower_b = text::to_lower(b);
  // Equal lowercased names score 1 before any decoding.
  if (lower_a == lower_b) return 1.0;
  const std::u32string x = scalars(lower_a);
  const std::u32string y = scalars(lower_b);
  const size_t shorter = std::min(x.size(), y.size());
  size_t prefix = 0;
  while (prefix < shorter && x[prefix] == y[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < shorter && x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) ++suffix;
  // The score is the longer of the common prefix and the common suffix, in scalars, over the
  // length of the longer name: "parse_file" and "parse_dir" share the prefix "parse_", giving 6 /
  // 10 = 0.6.
  return static_cast<double>(std::max(prefix, suffix)) /
         static_cast<double>(std::max(x.size(), y.size()));
}

std::vector<RelatedResult> find_related(std::string_view symbol, const CodeGraph& graph,
                                        const SymbolTable& symbols, size_t limit) {
  if (limit == 0) return {};
  Target target;
  target.short_name = fqn_last_segment(symbol);
  target.node = symbols.find(symbol);
  CandidateMap candidates;
  // Graph candidates and caller flags exist only when the FQN is a graph node; otherwise only
  // symbols from the same file are candidates.
  if (const auto start = graph.node_index(symbol)) {
    add_proximity(graph, *start, candidates);
    target.callers.assign(graph.node_count(), 0);
    for (EdgeId edge : graph.digraph.in_edges(*start)) {
      target.callers[graph.digraph.source(edge)] = 1;
      target.has_callers = true;
    }
  }
  if (target.node) {
    const std::span<const Symbol> all = symbols.symbols();
    for (const uint32_t position : symbols.in_file(target.node->file_path)) {
      // try_emplace keeps the proximity of a symbol already reached through the graph.
      if (all[position].fqn != symbol) candidates.try_emplace(all[position].fqn);
    }
  }
  // This guarantees the target is never scored against itself.
  candidates.erase(symbol);
  attach_nodes(symbols, candidates);

  std::vector<RelatedResult> results;
  for (const auto& [fqn, candidate] : candidates) {
    if (auto result = score_candidate(graph, target, fqn, candidate)) {
      results.push_back(std::move(*result));
    }
  }
  std::sort(results.begin(), results.end(), [](const RelatedResult& a, const RelatedResult& b) {
    // Ties go to the smaller FQN, so the order does not depend on the hash map's iteration order.
    if (a.score != b.score) return a.score > b.score;
    return a.fqn < b.fqn;
  });
  if (results.size() > limit) results.resize(limit);
  return results;
}

}  // namespace tw::related
