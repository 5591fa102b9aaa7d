#include "tw/graph/symbol_table.h"
#include "tw/store/rows.h"

#include "graph/builder.h"
#include "log_targets.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace tw {
namespace {

// Where an unknown stored edge kind is reported.
constexpr std::string_view kKindTarget = log_targets::graph::kLoad;

}  // namespace

CodeGraph SymbolTable::build() const {
  GraphBuilder builder;
  builder.reserve(symbols_.size(), edges_.size());
  {
    // Nodes carry their file's row id: each file's path is looked up once, not once per node.
    std::unordered_map<int64_t, std::string_view> paths;  // by file id
    paths.reserve(files_.size());
    for (const auto& [path, file] : files_) paths.emplace(file.id, path);
    std::unordered_map<int64_t, uint32_t> numbers;  // by file id
    for (const Symbol& symbol : symbols_) {
      auto [number, added] = numbers.try_emplace(symbol.file_id, graph_detail::IdTable::kNone);
      if (added) {
        const auto path = paths.find(symbol.file_id);
        if (path != paths.end()) number->second = builder.add_file(path->second);
      }
      builder.add_node_in_file(symbol.fqn, symbol.name, number->second);
    }
  }
  // Texts repeat across edges (a callee is named from many places): each is resolved once, unless
  // its answer depended on the edge's file. Three values above every node number mark a text not
  // resolved yet, one resolved per file, and one that is the only candidate of a list in the
  // edge's file (a graph that large never fits in memory: see below).
  constexpr NodeId kNotYet = kNoNode - 1;
  constexpr NodeId kPerFile = kNoNode - 2;
  constexpr NodeId kSameFile = kNoNode - 3;
  const bool memo = symbols_.size() < kSameFile;
  std::vector<NodeId> resolved(memo ? texts_.size() : 0, kNotYet);
  std::vector<graph_detail::Slice> same_file(memo ? texts_.size() : 0);  // for kSameFile
  // The builder's number of each edge path, looked up once per distinct path.
  std::vector<uint32_t> file_numbers(texts_.size(), kNotYet);
  const auto file_of = [&](uint32_t path) {
    uint32_t& number = file_numbers[path];
    if (number == kNotYet) number = builder.find_file(text(path));
    return number;
  };
  const auto resolve = [&](uint32_t number, uint32_t path) {
    NodeId known = memo ? resolved[number] : kPerFile;
    if (known == kSameFile) return builder.only_in_file(same_file[number], file_of(path));
    if (known != kNotYet && known != kPerFile) return known;
    graph_detail::LazyPath file(text(path), file_of(path));
    const NodeId node = builder.resolve(text(number), file);
    if (known != kNotYet) return node;
    if (!file.used()) {
      resolved[number] = node;
    } else if (const std::optional<graph_detail::Slice> candidates = file.same_file()) {
      resolved[number] = kSameFile;
      same_file[number] = *candidates;
    } else {
      resolved[number] = kPerFile;
    }
    return node;
  };
  // The few kind texts, each parsed once (a damaged index with many more is parsed per edge).
  constexpr size_t kKindsKept = 16;
  std::vector<std::pair<uint32_t, EdgeKind>> kinds;
  const auto kind_of = [&](uint32_t number) {
    for (const auto& [seen, kind] : kinds) {
      if (seen == number) return kind;
    }
    const EdgeKind kind = store::rows::stored_edge_kind(text(number), kKindTarget);
    if (kinds.size() < kKindsKept) kinds.emplace_back(number, kind);
    return kind;
  };
  for (const Edge& edge : edges_) {
    const NodeId from = resolve(edge.source, edge.path);
    if (from == kNoNode) {
      graph_detail::LazyPath file(text(edge.path), file_of(edge.path));
      builder.add_unsourced_edge(text(edge.source), text(edge.target), file);
      continue;
    }
    builder.add_resolved_edge(from, resolve(edge.target, edge.path), kind_of(edge.kind));
  }
  return builder.finish();
}

}  // namespace tw
