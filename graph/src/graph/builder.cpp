/*
 * Assembles a CodeGraph in two phases. Nodes come first: each FQN is kept once in the graph's
 * arena and listed under its name and its FQN's last segment. The first edge, `resolve`,
 * `only_in_file` or `finish` call closes the node phase through `end_nodes`, which lays the name
 * listings out as one offset-indexed array; adding a node after that fails a check. Edges then
 * resolve their two ends to nodes. A source that does not resolve keeps the edge only as a
 * file-level use of its target. `finish` releases the resolver, sorts and deduplicates those uses,
 * finishes the digraph and records its cycles.
 */
#include "graph/builder.h"

#include "tw/core/check.h"
#include "tw/core/log.h"

#include "log_targets.h"

#include <algorithm>

namespace tw {
namespace {

constexpr std::string_view kTarget = log_targets::graph::kGraph;

}  // namespace

GraphBuilder::GraphBuilder() : resolver_(std::make_unique<graph_detail::Resolver>(graph_)) {}

void GraphBuilder::reserve(size_t nodes, size_t edges) {
  graph_.node_fqn.reserve(nodes);
  graph_.indexed_.reserve(nodes);
  graph_.node_file_.reserve(nodes);
  graph_.fqn_table_.reserve(nodes);
  listings_.reserve(nodes + nodes / 4);
  graph_.digraph.reserve_edges(edges);
}

void GraphBuilder::add_node(std::string_view fqn, std::string_view name,
                            std::string_view file_path) {
  add_node_in_file(fqn, name, file_number(file_path));
}

void GraphBuilder::add_node_in_file(std::string_view fqn, std::string_view name, uint32_t file) {
  TW_CHECK(!nodes_done_, "every node must come before the first edge");
  const NodeId node = graph_.digraph.add_node();
  // When the digraph yields no node, nothing else is recorded, so the per-node vectors stay as
  // long as the digraph's node count.
  if (node == kNoNode) return;
  graph_.node_file_.push_back(file);
  const auto fqn_of = [this](uint32_t id) { return graph_.node_fqn[id]; };
  uint32_t& entry = graph_.fqn_table_.slot(fqn, fqn_of);
  std::string_view stored;
  if (entry == graph_detail::IdTable::kNone) {
    stored = graph_.arena_.store(fqn);
  } else {  // a duplicate: the later node takes the entry, the text stays shared
    stored = graph_.node_fqn[entry];
    // The earlier node loses its indexed flag, so `end_nodes` lists it as the node that now owns
    // the FQN.
    graph_.indexed_[entry] = 0;
  }
  entry = node;
  graph_.node_fqn.push_back(stored);
  graph_.indexed_.push_back(1);

  const std::string_view tail = fqn_last_segment(stored);
  listings_.emplace_back(name_number(name, tail), node);
  // A node is listed under its name and also under its FQN's last segment when the two differ, so
  // both resolve to it; when they are equal it is listed once.
  if (tail != name) listings_.emplace_back(name_number(tail, tail), node);
}

uint32_t GraphBuilder::file_number(std::string_view path) {
  // An empty path gets kNone rather than a file number.
  if (path.empty()) return graph_detail::IdTable::kNone;
  const auto path_of = [this](uint32_t id) { return graph_.files_[id]; };
  uint32_t& entry = graph_.file_table_.slot(path, path_of);
  if (entry == graph_detail::IdTable::kNone) {
    graph_.files_.push_back(graph_.arena_.store(path));
    // File numbers are positions in `files_`, assigned in first-seen order.
    entry = static_cast<uint32_t>(graph_.files_.size() - 1);
  }
  return entry;
}

uint32_t GraphBuilder::find_file(std::string_view path) const {
  return graph_.file_table_.find(path, [this](uint32_t id) { return graph_.files_[id]; });
}

uint32_t GraphBuilder::name_number(std::string_view name, std::string_view fqn_tail) {
  const auto name_of = [this](uint32_t id) { return graph_.names_[id]; };
  uint32_t& entry = graph_.name_table_.slot(name, name_of);
  if (entry == graph_detail::IdTable::kNone) {
    // Most names are the tail of their FQN: point into it instead of storing them again.
    graph_.names_.push_back(name == fqn_tail ? fqn_tail : graph_.arena_.store(name));
    entry = static_cast<uint32_t>(graph_.names_.size() - 1);
  }
  return entry;
}

// Lays the short-name lists out as one array (node order kept), each entry replaced by the
// `node_index` entry of its FQN so that resolution yields graph nodes directly.
void GraphBuilder::end_nodes() {
  nodes_done_ = true;
  const auto fqn_of = [this](uint32_t id) { return graph_.node_fqn[id]; };
  auto& offsets = graph_.name_offsets_;
  offsets.assign(graph_.names_.size() + 1, 0);
  // This is a counting sort: each name's listings are counted one slot to the right, then prefix
  // sums give its start. For example, listings for names 0, 0, 1 give counts [0,2,1], then
  // [0,2,3]; name 0 takes positions 0–1 and name 1 takes position 2.
  for (const auto& listing : listings_) ++offsets[listing.first + 1];
  for (size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
  graph_.name_nodes_.assign(listings_.size(), kNoNode);
  // `fill` holds each name's next free position; walking the listings in order keeps node order
  // within a name.
  std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for (const auto& [name, node] : listings_) {
    const NodeId indexed =
        graph_.indexed_[node] ? node : graph_.fqn_table_.find(graph_.node_fqn[node], fqn_of);
    graph_.name_nodes_[fill[name]++] = indexed;
  }
  // Assigning an empty vector releases the listings' memory, not just their contents.
  listings_ = {};
}

void GraphBuilder::add_edge(std::string_view source, std::string_view target, EdgeKind kind,
                            std::string_view file_path) {
  graph_detail::LazyPath path(file_path);
  add_edge(source, target, kind, path);
}

void GraphBuilder::add_edge(std::string_view source, std::string_view target, EdgeKind kind,
                            graph_detail::LazyPath& file_path) {
  if (!nodes_done_) end_nodes();
  NodeId from = kNoNode;
  // Only exact FQN hits are cached, so consecutive edges from one source skip the lookup; a
  // resolver result is not cached.
  if (last_source_node_ != kNoNode && source == last_source_) {
    from = last_source_node_;  // an exact FQN resolves alike in every file
  } else if (auto exact = graph_.node_index(source)) {
    from = *exact;
    last_source_.assign(source);
    last_source_node_ = from;
  } else {
    // A source that is not an exact FQN goes to the resolver together with the edge's file.
    from = resolver_->resolve(source, file_path);
  }
  if (from == kNoNode) {
    add_unsourced_edge(source, target, file_path);
    return;
  }
  const NodeId to = resolver_->resolve(target, file_path);
  // Unresolved targets and self-loops add no edge.
  if (to == kNoNode || to == from) return;
  graph_.digraph.add_edge(from, to, kind);
}

void GraphBuilder::add_unsourced_edge(std::string_view source, std::string_view target,
                                      graph_detail::LazyPath& file_path) {
  constexpr std::string_view kFileLevel = "::__top_level__";
  // Any other unresolved source drops the edge entirely.
  if (!source.ends_with(kFileLevel)) return;
  if (!nodes_done_) end_nodes();
  const NodeId to = resolver_->resolve(target, file_path);
  if (to != kNoNode) graph_.used_at_file_level.push_back(to);
}

NodeId GraphBuilder::resolve(std::string_view name, graph_detail::LazyPath& file_path) {
  if (!nodes_done_) end_nodes();
  return resolver_->resolve(name, file_path, /*once=*/true);
}

void GraphBuilder::add_resolved_edge(NodeId from, NodeId to, EdgeKind kind) {
  if (!nodes_done_) end_nodes();
  if (from == kNoNode || to == kNoNode || to == from) return;
  graph_.digraph.add_edge(from, to, kind);
}

NodeId GraphBuilder::only_in_file(graph_detail::Slice candidates, uint32_t file) {
  if (!nodes_done_) end_nodes();
  return resolver_->only_in_file(candidates, file);
}

CodeGraph GraphBuilder::finish() {
  if (!nodes_done_) end_nodes();
  // The resolver was constructed over `graph_`, so it is released before `graph_` is moved out.
  resolver_.reset();
  std::vector<NodeId>& used = graph_.used_at_file_level;
  std::sort(used.begin(), used.end());
  // Sorting then `unique` leaves each file-level-used node once, in ascending order.
  used.erase(std::unique(used.begin(), used.end()), used.end());
  graph_.digraph.finish();
  // The components this returns with 2 as its argument become the graph's cycles; the debug line
  // reports only their count.
  graph_.cycles = strongly_connected_components(graph_.digraph, 2);
  if (!graph_.cycles.empty()) {
    log::debug(kTarget, "Detected {} cycle(s) in the dependency graph", graph_.cycles.size());
  }
  return std::move(graph_);
}

}  // namespace tw
