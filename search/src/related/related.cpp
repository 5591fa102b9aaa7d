#include "tw/search/related.h"

#include "tw/core/text.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>

namespace tw::related {
namespace {

std::string_view short_name(std::string_view fqn) {
  const size_t colons = fqn.rfind("::");
  return colons == std::string_view::npos ? fqn : fqn.substr(colons + 2);
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(text::next_scalar(text, pos));
  return out;
}

// What one call learns of a candidate before scoring it.
struct Candidate {
  double proximity = 0.0;          // 0: not reached through the graph
  const CodeNode* node = nullptr;  // the first node of the list with the FQN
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
      if (visited_count >= kMaxVisited) return false;
      if (visited[neighbour]) return true;
      visited[neighbour] = 1;
      ++visited_count;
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

// A cheap 16-bit fingerprint of a text from its length and its first and last eight bytes.
uint32_t fingerprint(std::string_view text) {
  const size_t width = std::min<size_t>(text.size(), 8);
  uint64_t head = 0;
  uint64_t tail = 0;
  std::memcpy(&head, text.data(), width);
  std::memcpy(&tail, text.data() + text.size() - width, width);
  uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ tail ^ (uint64_t{text.size()} << 40);
  mixed ^= mixed >> 31;
  mixed *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(mixed >> 48);
}

// Gives each candidate the first node of the list that carries its FQN. A bit set of the
// candidates' fingerprints turns nearly every other node away before any hashing.
void attach_nodes(std::span<const CodeNode> nodes, CandidateMap& candidates) {
  std::vector<uint64_t> seen(1u << 10, 0);  // 65536 bits
  for (const auto& [fqn, candidate] : candidates) {
    const uint32_t bit = fingerprint(fqn);
    seen[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i + kAhead < nodes.size()) __builtin_prefetch(nodes[i + kAhead].fqn.text.data());
    const std::string& fqn = nodes[i].fqn.text;
    const uint32_t bit = fingerprint(fqn);
    if (!(seen[bit >> 6] >> (bit & 63) & 1)) continue;
    auto it = candidates.find(fqn);
    if (it != candidates.end() && it->second.node == nullptr) it->second.node = &nodes[i];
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
  std::sort(shared.begin(), shared.end());
  return static_cast<size_t>(std::unique(shared.begin(), shared.end()) - shared.begin());
}

struct Target {
  std::string_view short_name;
  const CodeNode* node = nullptr;
  std::vector<uint8_t> callers;  // graph node → calls the target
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
  const double similarity = name_similarity(target.short_name, short_name(fqn));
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
    structure += std::min(0.2 * static_cast<double>(shared), 1.0);
    result.reasons.push_back(fmt::format("shared_callers={}", shared));
  }
  score += 0.3 * structure;
  if (!(score > 0.05)) return std::nullopt;
  result.score = score;
  if (candidate.node) {
    result.name = candidate.node->name;
    result.kind = std::string(to_string(candidate.node->kind));
    result.file_path = candidate.node->file_path;
  } else {
    result.name = std::string(short_name(fqn));
    result.kind = "unknown";
  }
  return result;
}

}  // namespace

double name_similarity(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower(a);
  const std::string lower_b = text::to_lower(b);
  if (lower_a == lower_b) return 1.0;
  const std::u32string x = scalars(lower_a);
  const std::u32string y = scalars(lower_b);
  const size_t shorter = std::min(x.size(), y.size());
  size_t prefix = 0;
  while (prefix < shorter && x[prefix] == y[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < shorter && x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) ++suffix;
  return static_cast<double>(std::max(prefix, suffix)) /
         static_cast<double>(std::max(x.size(), y.size()));
}

std::vector<RelatedResult> find_related(std::string_view symbol, const CodeGraph& graph,
                                        std::span<const CodeNode> nodes, size_t limit) {
  if (limit == 0) return {};
  Target target;
  target.short_name = short_name(symbol);
  for (const CodeNode& node : nodes) {
    if (node.fqn.text == symbol) {
      target.node = &node;
      break;
    }
  }
  CandidateMap candidates;
  if (const auto start = graph.node_index(symbol)) {
    add_proximity(graph, *start, candidates);
    target.callers.assign(graph.node_count(), 0);
    for (EdgeId edge : graph.digraph.in_edges(*start)) {
      target.callers[graph.digraph.source(edge)] = 1;
      target.has_callers = true;
    }
  }
  if (target.node) {
    for (const CodeNode& node : nodes) {
      if (node.file_path == target.node->file_path && node.fqn.text != symbol) {
        candidates.try_emplace(node.fqn.text);
      }
    }
  }
  candidates.erase(symbol);
  attach_nodes(nodes, candidates);

  std::vector<RelatedResult> results;
  for (const auto& [fqn, candidate] : candidates) {
    if (auto result = score_candidate(graph, target, fqn, candidate)) {
      results.push_back(std::move(*result));
    }
  }
  std::sort(results.begin(), results.end(), [](const RelatedResult& a, const RelatedResult& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.fqn < b.fqn;
  });
  if (results.size() > limit) results.resize(limit);
  return results;
}

}  // namespace tw::related
