#include "tw/search/duplication.h"

#include "tw/core/saturate.h"
#include "tw/core/text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace tw::duplication {
namespace {

// How many nodes ahead the scans ask for memory.
constexpr size_t kAhead = 8;

uint32_t line_span(const Symbol& node) { return saturate_cast<uint32_t>(spanned_rows(node.span)); }

// Appends `text` lowercased to `out`; ASCII text without ICU and without a temporary.
void append_lower(std::string_view text, std::string& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  char* dst = out.data() + start;
  unsigned char bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    bits |= byte;
    dst[i] = static_cast<char>(byte + (static_cast<unsigned char>(byte - 'A') < 26 ? 32 : 0));
  }
  if (bits < 0x80) return;
  out.resize(start);
  out += text::to_lower(text);
}

// Storage that building many shape keys reuses.
struct KeyScratch {
  std::string lowered;                           // the lowered parameter types, one run
  std::vector<std::pair<size_t, size_t>> spans;  // each type's offset and length in it
  std::vector<std::string_view> types;
};

// Builds a node's shape key into `key`.
void build_shape_key(const Symbol& node, KeyScratch& scratch, std::string& key) {
  scratch.lowered.clear();
  scratch.spans.clear();
  for (const SymbolParam& param : node.params) {
    const size_t start = scratch.lowered.size();
    append_lower(param.type_annotation.value_or("unknown"), scratch.lowered);
    scratch.spans.emplace_back(start, scratch.lowered.size() - start);
  }
  scratch.types.clear();
  for (const auto& [start, length] : scratch.spans) {
    scratch.types.push_back(std::string_view(scratch.lowered).substr(start, length));
  }
  std::sort(scratch.types.begin(), scratch.types.end());
  key.clear();
  append_lower(node.return_type.value_or("void"), key);
  key += '(';
  for (size_t i = 0; i < scratch.types.size(); ++i) {
    if (i > 0) key += ',';
    key += scratch.types[i];
  }
  key += ')';
}

// Shape key → shape number, numbered in first-seen order: open addressing over one arena of key
// texts, so that a key costs no allocation of its own and a lookup no pointer chasing.
class KeyTable {
 public:
  uint32_t id(std::string_view key) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t hash = std::hash<std::string_view>{}(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == kEmpty) {
        slots_[i] = static_cast<uint32_t>(entries_.size());
        entries_.push_back({hash, arena_.size(), key.size()});
        arena_ += key;
        return slots_[i];
      }
      const Entry& entry = entries_[slot];
      if (entry.hash == hash && std::string_view(arena_).substr(entry.offset, entry.length) == key)
        return slot;
    }
  }
  size_t size() const { return entries_.size(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Entry {
    uint64_t hash;
    size_t offset;
    size_t length;
  };

  void grow() {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), kEmpty);
    const size_t mask = slots_.size() - 1;
    for (uint32_t id = 0; id < entries_.size(); ++id) {
      size_t i = entries_[id].hash & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = id;
    }
  }

  std::vector<uint32_t> slots_;
  std::vector<Entry> entries_;
  std::string arena_;
};

// The candidates (functions and methods) grouped by shape: `order` holds candidate positions
// shape by shape, each shape in node order, and `starts` where each shape begins (plus the end).
struct Shapes {
  std::vector<uint32_t> order;
  std::vector<uint32_t> starts;
};

Shapes group_by_shape(std::span<const Symbol> nodes) {
  KeyTable ids;
  std::vector<std::pair<uint32_t, uint32_t>> shape_of;  // (shape, node index)
  KeyScratch scratch;
  std::string key;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Records span several cache lines, and parameters and return types live apart from them:
    // fetch a later symbol's record, and a nearer one's texts, early.
    if (i + 3 * kAhead < nodes.size()) {
      const char* bytes = reinterpret_cast<const char*>(&nodes[i + 3 * kAhead]);
      for (size_t offset = 0; offset < sizeof(Symbol); offset += 64) {
        __builtin_prefetch(bytes + offset);
      }
    }
    if (i + 2 * kAhead < nodes.size()) {
      const Symbol& later = nodes[i + 2 * kAhead];
      __builtin_prefetch(later.params.data());
      if (later.return_type) __builtin_prefetch(later.return_type->data());
    }
    if (i + kAhead < nodes.size()) {
      for (const SymbolParam& param : nodes[i + kAhead].params) {
        if (param.type_annotation) __builtin_prefetch(param.type_annotation->data());
      }
    }
    const NodeKind kind = nodes[i].kind;
    if (kind != NodeKind::Function && kind != NodeKind::Method) continue;
    build_shape_key(nodes[i], scratch, key);
    shape_of.emplace_back(ids.id(key), static_cast<uint32_t>(i));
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

// `members` come in node order; equal lengths keep it. Each length is read once (the members lie
// anywhere in the list), not once per comparison.
Pending pending_group(std::span<const Symbol> nodes, std::vector<uint32_t> members,
                      double similarity) {
  std::vector<std::pair<uint32_t, uint32_t>> by_length;  // (UINT32_MAX - lines, index)
  by_length.reserve(members.size());
  for (uint32_t index : members)
    by_length.emplace_back(UINT32_MAX - line_span(nodes[index]), index);
  std::sort(by_length.begin(), by_length.end());
  for (size_t i = 0; i < members.size(); ++i) members[i] = by_length[i].second;
  return {std::move(members), similarity};
}

// Most members, then highest similarity, then representative (then the other members' FQNs,
// then their positions, for lists that repeat an FQN): a total order, so that the result does
// not depend on the order in which groups were formed.
bool group_before(std::span<const Symbol> nodes, const Pending& a, const Pending& b) {
  if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const int order = nodes[a.members[i]].fqn.compare(nodes[b.members[i]].fqn);
    if (order != 0) return order < 0;
  }
  return a.members < b.members;
}

DuplicateGroup make_group(std::span<const Symbol> nodes, const Pending& pending) {
  DuplicateGroup group;
  group.similarity = pending.similarity;
  group.members.reserve(pending.members.size());
  for (uint32_t index : pending.members) {
    const Symbol& node = nodes[index];
    group.members.push_back({std::string(node.fqn), std::string(node.file_path),
                             std::string(node.name), line_span(node)});
  }
  group.representative = group.members.front().fqn;
  return group;
}

// A cheap sort key of a body hash: its first eight bytes (stored hashes are hex digits of a
// cryptographic hash, so these nearly always tell two bodies apart) and its length.
std::pair<uint64_t, size_t> body_prefix(std::string_view body) {
  uint64_t prefix = 0;
  // An empty view may have no storage at all.
  if (!body.empty())
    std::memcpy(&prefix, body.data(), std::min<size_t>(body.size(), sizeof prefix));
  return {prefix, body.size()};
}

// Whether the node's shape says anything: a return type or a typed parameter. Untyped functions
// all share a few shapes whatever they do.
bool carries_type(const Symbol& node) {
  if (node.return_type) return true;
  return std::any_of(node.params.begin(), node.params.end(),
                     [](const SymbolParam& param) { return param.type_annotation.has_value(); });
}

// Whether the members hold two bodies or more.
bool has_two_bodies(std::span<const Symbol> nodes, const std::vector<uint32_t>& members) {
  const std::string_view first = nodes[members.front()].body_hash;
  return std::any_of(members.begin(), members.end(),
                     [&](uint32_t index) { return nodes[index].body_hash != first; });
}

// The shape groups of one shape (node indices in node order): its typed members with a body
// worth comparing, shortest first, cut into runs whose longest member is at most
// `kShapeLineFactor` times the shortest.
void add_similar_groups(std::span<const Symbol> nodes, std::span<const uint32_t> shape,
                        double similarity, std::vector<Pending>& out) {
  std::vector<std::pair<uint32_t, uint32_t>> by_lines;  // (lines, index)
  for (uint32_t index : shape) {
    const Symbol& node = nodes[index];
    if (carries_type(node) && !node.body_hash.empty()) {
      by_lines.emplace_back(line_span(node), index);
    }
  }
  std::sort(by_lines.begin(), by_lines.end());
  for (size_t start = 0; start < by_lines.size();) {
    const uint64_t bound = uint64_t{by_lines[start].first} * kShapeLineFactor;
    size_t end = start + 1;
    while (end < by_lines.size() && by_lines[end].first <= bound) ++end;
    if (end - start > 1) {
      std::vector<uint32_t> members;
      for (size_t i = start; i < end; ++i) members.push_back(by_lines[i].second);
      std::sort(members.begin(), members.end());
      if (has_two_bodies(nodes, members)) {
        out.push_back(pending_group(nodes, std::move(members), similarity));
      }
    }
    start = end;
  }
}

// The groups of one shape (node indices in node order): its exact copies, then the shape itself.
// Bodies are sorted by a prefix of the body hash first, so that whole texts are compared only
// when they are likely equal.
using BodyOrder = std::vector<std::pair<std::pair<uint64_t, size_t>, uint32_t>>;

void add_shape_groups(std::span<const Symbol> nodes, std::span<const uint32_t> shape,
                      double min_similarity, BodyOrder& by_body, std::vector<Pending>& out) {
  by_body.clear();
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
  for (size_t start = 0; start < by_body.size();) {
    const std::string_view body = nodes[by_body[start].second].body_hash;
    size_t end = start + 1;
    while (end < by_body.size() && by_body[end].first == by_body[start].first &&
           nodes[by_body[end].second].body_hash == body) {
      ++end;
    }
    // A trivial body is stored without a hash: its copies are no finding.
    if (end - start > 1 && min_similarity <= 1.0 && !body.empty()) {
      std::vector<uint32_t> copies;
      for (size_t i = start; i < end; ++i) copies.push_back(by_body[i].second);
      out.push_back(pending_group(nodes, std::move(copies), 1.0));
    }
    start = end;
  }
  const size_t params = nodes[shape.front()].params.size();
  const double similarity =
      params == 0 ? 0.5 : static_cast<double>(params) / static_cast<double>(params + 1);
  if (similarity >= min_similarity) add_similar_groups(nodes, shape, similarity, out);
}

}  // namespace

std::string shape_key(const Symbol& symbol) {
  KeyScratch scratch;
  std::string key;
  build_shape_key(symbol, scratch, key);
  return key;
}

std::vector<DuplicateGroup> find_duplicates(std::span<const Symbol> nodes, size_t limit,
                                            double min_similarity) {
  if (limit == 0) return {};
  const Shapes shapes = group_by_shape(nodes);
  // Largest shapes first: a shape's groups are no larger than the shape, so once `limit` groups
  // larger than the next shape are known, no later group can make the cut.
  std::vector<uint32_t> by_size;
  for (uint32_t s = 0; s + 1 < shapes.starts.size(); ++s) {
    if (shapes.starts[s + 1] - shapes.starts[s] > 1) by_size.push_back(s);
  }
  auto size_of = [&](uint32_t s) { return shapes.starts[s + 1] - shapes.starts[s]; };
  std::sort(by_size.begin(), by_size.end(), [&](uint32_t a, uint32_t b) {
    return size_of(a) != size_of(b) ? size_of(a) > size_of(b) : a < b;
  });
  std::vector<Pending> pending;
  std::vector<size_t> largest;  // the sizes of the `limit` largest groups so far, smallest first
  BodyOrder by_body;
  for (uint32_t s : by_size) {
    if (largest.size() == limit && size_of(s) < largest.front()) break;
    const size_t formed = pending.size();
    add_shape_groups(nodes, {shapes.order.data() + shapes.starts[s], size_of(s)}, min_similarity,
                     by_body, pending);
    for (size_t g = formed; g < pending.size(); ++g) {
      largest.push_back(pending[g].members.size());
      std::push_heap(largest.begin(), largest.end(), std::greater<>());
      if (largest.size() > limit) {
        std::pop_heap(largest.begin(), largest.end(), std::greater<>());
        largest.pop_back();
      }
    }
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
