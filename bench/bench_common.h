// What the analysis and search-tool benchmarks share: the symbols they ask about (every n-th
// function or method, and the ones with the most callers), the calling thread's CPU time and
// percentiles.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <time.h>
#include <utility>
#include <vector>

namespace tw::bench {

/// The calling thread's CPU time: unlike wall time, not stretched when other work shares the CPUs.
inline double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double percentile(std::vector<double> values, size_t per_cent) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * per_cent / 100)];
}

// Callable symbols spread over the list and the ones with the most callers.
inline std::vector<const Symbol*> targets(std::span<const Symbol> nodes, const CodeGraph& graph,
                                          size_t ordinary, size_t hubs) {
  using Node = Symbol;
  std::vector<const Node*> result;
  std::vector<const Node*> callable;
  for (const Node& node : nodes) {
    if (node.kind == NodeKind::Method || node.kind == NodeKind::Function) callable.push_back(&node);
  }
  for (size_t i = 0; i < ordinary && !callable.empty(); ++i)
    result.push_back(callable[(i * 7919) % callable.size()]);
  std::vector<std::pair<uint32_t, const Node*>> by_callers;
  for (const Node* node : callable) {
    const auto id = graph.node_index(node->fqn);
    if (id) by_callers.emplace_back(graph.digraph.in_degree(*id), node);
  }
  const size_t top = std::min(hubs, by_callers.size());
  std::partial_sort(by_callers.begin(), by_callers.begin() + static_cast<long>(top),
                    by_callers.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < top; ++i) result.push_back(by_callers[i].second);
  return result;
}

}  // namespace tw::bench
