#include "tw/search/node_table.h"

namespace tw::search {

NodeTable NodeTable::build(std::vector<CodeNode> nodes) {
  NodeTable table;
  table.nodes_ = std::move(nodes);
  table.by_fqn_.reserve(table.nodes_.size());
  for (uint32_t i = 0; i < table.nodes_.size(); ++i) {
    const CodeNode& node = table.nodes_[i];
    table.by_fqn_[node.fqn.text] = i;
    table.by_file_[node.file_path].push_back(i);
  }
  return table;
}

Result<NodeTable, DbError> NodeTable::load(Database& db, int64_t repo_id) {
  auto nodes = db.get_all_nodes(repo_id);
  if (!nodes) return fail(nodes.error());
  return build(std::move(*nodes));
}

const CodeNode* NodeTable::find(std::string_view fqn) const {
  const auto it = by_fqn_.find(fqn);
  return it == by_fqn_.end() ? nullptr : &nodes_[it->second];
}

std::span<const uint32_t> NodeTable::in_file(std::string_view path) const {
  const auto it = by_file_.find(path);
  if (it == by_file_.end()) return {};
  return it->second;
}

namespace {

size_t text_bytes(const std::string& text) {
  // Short texts live inside the string object.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

size_t optional_bytes(const std::optional<std::string>& text) {
  return text ? text_bytes(*text) : 0;
}

}  // namespace

size_t NodeTable::memory_bytes() const {
  size_t bytes = nodes_.capacity() * sizeof(CodeNode);
  for (const CodeNode& node : nodes_) {
    bytes += text_bytes(node.fqn.text) + text_bytes(node.name) + text_bytes(node.file_path) +
             text_bytes(node.signature) + text_bytes(node.body_hash) +
             optional_bytes(node.docstring) + optional_bytes(node.parent_fqn) +
             optional_bytes(node.return_type) + optional_bytes(node.layer);
    bytes += node.params.capacity() * sizeof(Parameter);
    for (const Parameter& param : node.params) {
      bytes += text_bytes(param.name) + optional_bytes(param.type_annotation) +
               optional_bytes(param.default_value);
    }
  }
  // A hash node per entry (key, value, next pointer, cached hash) and the bucket arrays.
  constexpr size_t kHashNode = 48;
  bytes += by_fqn_.size() * kHashNode + by_fqn_.bucket_count() * sizeof(void*);
  bytes += by_file_.size() * (kHashNode + sizeof(std::vector<uint32_t>)) +
           by_file_.bucket_count() * sizeof(void*) + nodes_.size() * sizeof(uint32_t);
  return bytes;
}

}  // namespace tw::search
