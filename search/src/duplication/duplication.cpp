#include "tw/search/duplication.h"

#include "tw/core/text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tw::duplication {
namespace {

uint32_t line_span(const CodeNode& node) {
  if (node.end_row < node.start_row) return 1;
  const uint64_t lines = uint64_t{node.end_row} - node.start_row + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
}

// Nodes of one key in first-seen order, keys kept in first-seen order too, so that the groups
// are formed in an order that does not depend on hashing.
template <class Key>
class OrderedGroups {
 public:
  void add(Key key, uint32_t index) {
    auto [it, inserted] = slots_.try_emplace(std::move(key), groups_.size());
    if (inserted) groups_.emplace_back();
    groups_[it->second].push_back(index);
  }
  const std::vector<std::vector<uint32_t>>& groups() const { return groups_; }

 private:
  std::unordered_map<Key, size_t> slots_;
  std::vector<std::vector<uint32_t>> groups_;
};

DuplicateGroup make_group(std::span<const CodeNode> nodes, const std::vector<uint32_t>& members,
                          double similarity) {
  DuplicateGroup group;
  group.similarity = similarity;
  group.members.reserve(members.size());
  for (uint32_t index : members) {
    const CodeNode& node = nodes[index];
    group.members.push_back({node.fqn.text, node.file_path, node.name, line_span(node)});
  }
  std::stable_sort(
      group.members.begin(), group.members.end(),
      [](const DuplicateMember& a, const DuplicateMember& b) { return a.lines > b.lines; });
  group.representative = group.members.front().fqn;
  return group;
}

bool group_before(const DuplicateGroup& a, const DuplicateGroup& b) {
  if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  if (a.representative != b.representative) return a.representative < b.representative;
  return std::lexicographical_compare(
      a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
      [](const DuplicateMember& x, const DuplicateMember& y) { return x.fqn < y.fqn; });
}

// The groups of one shape: its exact copies, then the shape itself.
void add_shape_groups(std::span<const CodeNode> nodes, const std::vector<uint32_t>& shape,
                      double min_similarity, std::vector<DuplicateGroup>& out) {
  OrderedGroups<std::string_view> bodies;
  for (uint32_t index : shape) bodies.add(nodes[index].body_hash, index);
  if (min_similarity <= 1.0) {
    for (const auto& copies : bodies.groups()) {
      if (copies.size() > 1) out.push_back(make_group(nodes, copies, 1.0));
    }
  }
  if (bodies.groups().size() < 2) return;
  const size_t params = nodes[shape.front()].params.size();
  const double similarity =
      params == 0 ? 0.5 : static_cast<double>(params) / static_cast<double>(params + 1);
  if (similarity >= min_similarity) out.push_back(make_group(nodes, shape, similarity));
}

}  // namespace

std::string shape_key(const CodeNode& node) {
  std::vector<std::string> types;
  types.reserve(node.params.size());
  for (const Parameter& param : node.params) {
    types.push_back(param.type_annotation ? text::to_lower(*param.type_annotation) : "unknown");
  }
  std::sort(types.begin(), types.end());
  std::string key = node.return_type ? text::to_lower(*node.return_type) : "void";
  key += '(';
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) key += ',';
    key += types[i];
  }
  key += ')';
  return key;
}

std::vector<DuplicateGroup> find_duplicates(std::span<const CodeNode> nodes, size_t limit,
                                            double min_similarity) {
  if (limit == 0) return {};
  OrderedGroups<std::string> shapes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeKind kind = nodes[i].kind;
    if (kind != NodeKind::Function && kind != NodeKind::Method) continue;
    shapes.add(shape_key(nodes[i]), static_cast<uint32_t>(i));
  }
  std::vector<DuplicateGroup> groups;
  for (const auto& shape : shapes.groups()) {
    if (shape.size() > 1) add_shape_groups(nodes, shape, min_similarity, groups);
  }
  std::sort(groups.begin(), groups.end(), group_before);
  if (groups.size() > limit) groups.resize(limit);
  return groups;
}

}  // namespace tw::duplication
