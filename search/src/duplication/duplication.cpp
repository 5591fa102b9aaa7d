#include "tw/search/duplication.h"

#include "tw/core/text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace tw::duplication {
namespace {

// How many nodes ahead the scans ask for memory.
constexpr size_t kAhead = 8;

uint32_t line_span(const CodeNode& node) {
  if (node.end_row < node.start_row) return 1;
  const uint64_t lines = uint64_t{node.end_row} - node.start_row + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
}

// Appends `text` lowercased to `out`; ASCII text without ICU and without a temporary.
void append_lower(std::string_view text, std::string& out) {
  const size_t start = out.size();
  unsigned char bits = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    bits |= byte;
    out += static_cast<char>(byte + (static_cast<unsigned char>(byte - 'A') < 26 ? 32 : 0));
  }
  if (bits < 0x80) return;
  out.resize(start);
  out += text::to_lower(text);
}

// Builds a node's shape key into `key`, reusing `types` for the lowered parameter types.
void build_shape_key(const CodeNode& node, std::vector<std::string>& types, std::string& key) {
  if (types.size() < node.params.size()) types.resize(node.params.size());
  for (size_t i = 0; i < node.params.size(); ++i) {
    const auto& annotation = node.params[i].type_annotation;
    types[i].clear();
    append_lower(annotation ? std::string_view(*annotation) : "unknown", types[i]);
  }
  const auto end = types.begin() + static_cast<long>(node.params.size());
  std::sort(types.begin(), end);
  key.clear();
  append_lower(node.return_type ? std::string_view(*node.return_type) : "void", key);
  key += '(';
  for (auto it = types.begin(); it != end; ++it) {
    if (it != types.begin()) key += ',';
    key += *it;
  }
  key += ')';
}

// Shape keys looked up by view, so that a key is copied only the first time it is seen.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The candidates (functions and methods) grouped by shape: `order` holds candidate positions
// shape by shape, each shape in node order, and `starts` where each shape begins (plus the end).
struct Shapes {
  std::vector<uint32_t> order;
  std::vector<uint32_t> starts;
};

Shapes group_by_shape(std::span<const CodeNode> nodes) {
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids;
  std::vector<std::pair<uint32_t, uint32_t>> shape_of;  // (shape, node index)
  std::vector<std::string> types;
  std::string key;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Parameters and return types live in blocks of their own: fetch a later node's early.
    if (i + kAhead < nodes.size()) {
      const CodeNode& later = nodes[i + kAhead];
      __builtin_prefetch(later.params.data());
      if (later.return_type) __builtin_prefetch(later.return_type->data());
    }
    const NodeKind kind = nodes[i].kind;
    if (kind != NodeKind::Function && kind != NodeKind::Method) continue;
    build_shape_key(nodes[i], types, key);
    auto it = ids.find(std::string_view(key));
    if (it == ids.end()) it = ids.emplace(key, static_cast<uint32_t>(ids.size())).first;
    shape_of.emplace_back(it->second, static_cast<uint32_t>(i));
  }
  // A counting sort: shapes by first appearance, node order inside each.
  Shapes shapes;
  shapes.starts.assign(ids.size() + 1, 0);
  for (const auto& [shape, index] : shape_of) ++shapes.starts[shape + 1];
  for (size_t s = 1; s < shapes.starts.size(); ++s) shapes.starts[s] += shapes.starts[s - 1];
  std::vector<uint32_t> next(shapes.starts.begin(), shapes.starts.end() - 1);
  shapes.order.resize(shape_of.size());
  for (const auto& [shape, index] : shape_of) shapes.order[next[shape]++] = index;
  return shapes;
}

// A group before its records are made: node indices, longest first (equal lengths in node
// order).
struct Pending {
  std::vector<uint32_t> members;
  double similarity = 0.0;
};

Pending pending_group(std::span<const CodeNode> nodes, std::vector<uint32_t> members,
                      double similarity) {
  std::stable_sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
    return line_span(nodes[a]) > line_span(nodes[b]);
  });
  return {std::move(members), similarity};
}

// Most members, then highest similarity, then representative (then the other members' FQNs,
// then their positions, for lists that repeat an FQN): a total order, so that the result does
// not depend on the order in which groups were formed.
bool group_before(std::span<const CodeNode> nodes, const Pending& a, const Pending& b) {
  if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const int order = nodes[a.members[i]].fqn.text.compare(nodes[b.members[i]].fqn.text);
    if (order != 0) return order < 0;
  }
  return a.members < b.members;
}

DuplicateGroup make_group(std::span<const CodeNode> nodes, const Pending& pending) {
  DuplicateGroup group;
  group.similarity = pending.similarity;
  group.members.reserve(pending.members.size());
  for (uint32_t index : pending.members) {
    const CodeNode& node = nodes[index];
    group.members.push_back({node.fqn.text, node.file_path, node.name, line_span(node)});
  }
  group.representative = group.members.front().fqn;
  return group;
}

// A cheap sort key of a body hash: its first eight bytes (stored hashes are hex digits of a
// cryptographic hash, so these nearly always tell two bodies apart) and its length.
std::pair<uint64_t, size_t> body_prefix(std::string_view body) {
  uint64_t prefix = 0;
  std::memcpy(&prefix, body.data(), std::min<size_t>(body.size(), sizeof prefix));
  return {prefix, body.size()};
}

// The groups of one shape (node indices in node order): its exact copies, then the shape itself.
// Bodies are sorted by a prefix of the body hash first, so that whole texts are compared only
// when they are likely equal.
void add_shape_groups(std::span<const CodeNode> nodes, std::span<const uint32_t> shape,
                      double min_similarity, std::vector<Pending>& out) {
  std::vector<std::pair<std::pair<uint64_t, size_t>, uint32_t>> by_body;
  by_body.reserve(shape.size());
  for (size_t k = 0; k < shape.size(); ++k) {
    // The members lie anywhere in the list: fetch a later member, then its body hash, early.
    if (k + 2 * kAhead < shape.size()) __builtin_prefetch(&nodes[shape[k + 2 * kAhead]]);
    if (k + kAhead < shape.size()) __builtin_prefetch(nodes[shape[k + kAhead]].body_hash.data());
    by_body.emplace_back(body_prefix(nodes[shape[k]].body_hash), shape[k]);
  }
  std::sort(by_body.begin(), by_body.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int order = nodes[a.second].body_hash.compare(nodes[b.second].body_hash);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  size_t bodies = 0;
  for (size_t start = 0; start < by_body.size();) {
    const std::string& body = nodes[by_body[start].second].body_hash;
    size_t end = start + 1;
    while (end < by_body.size() && by_body[end].first == by_body[start].first &&
           nodes[by_body[end].second].body_hash == body) {
      ++end;
    }
    ++bodies;
    if (end - start > 1 && min_similarity <= 1.0) {
      std::vector<uint32_t> copies;
      for (size_t i = start; i < end; ++i) copies.push_back(by_body[i].second);
      out.push_back(pending_group(nodes, std::move(copies), 1.0));
    }
    start = end;
  }
  if (bodies < 2) return;
  const size_t params = nodes[shape.front()].params.size();
  const double similarity =
      params == 0 ? 0.5 : static_cast<double>(params) / static_cast<double>(params + 1);
  if (similarity >= min_similarity) {
    out.push_back(
        pending_group(nodes, std::vector<uint32_t>(shape.begin(), shape.end()), similarity));
  }
}

}  // namespace

std::string shape_key(const CodeNode& node) {
  std::vector<std::string> types;
  std::string key;
  build_shape_key(node, types, key);
  return key;
}

std::vector<DuplicateGroup> find_duplicates(std::span<const CodeNode> nodes, size_t limit,
                                            double min_similarity) {
  if (limit == 0) return {};
  const Shapes shapes = group_by_shape(nodes);
  std::vector<Pending> pending;
  for (size_t s = 0; s + 1 < shapes.starts.size(); ++s) {
    const std::span<const uint32_t> shape(shapes.order.data() + shapes.starts[s],
                                          shapes.starts[s + 1] - shapes.starts[s]);
    if (shape.size() > 1) add_shape_groups(nodes, shape, min_similarity, pending);
  }
  auto before = [&](const Pending& a, const Pending& b) { return group_before(nodes, a, b); };
  const size_t kept = std::min(limit, pending.size());
  std::partial_sort(pending.begin(), pending.begin() + static_cast<long>(kept), pending.end(),
                    before);
  std::vector<DuplicateGroup> groups;
  groups.reserve(kept);
  for (size_t i = 0; i < kept; ++i) groups.push_back(make_group(nodes, pending[i]));
  return groups;
}

}  // namespace tw::duplication
