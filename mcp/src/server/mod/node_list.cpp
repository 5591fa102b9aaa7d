#include "tw/mcp/node_list.h"

namespace tw::mcp {

NodeList::NodeList(std::vector<CodeNode> nodes) : nodes_(std::move(nodes)) {
  first_by_fqn_.reserve(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    first_by_fqn_.try_emplace(nodes_[i].fqn.text, static_cast<uint32_t>(i));
  }
}

Result<NodeList, DbError> NodeList::load(Database& db, int64_t repo_id) {
  auto nodes = db.get_all_nodes(repo_id);
  if (!nodes) return fail(nodes.error());
  return NodeList(std::move(*nodes));
}

const CodeNode* NodeList::find(std::string_view fqn) const {
  const auto found = first_by_fqn_.find(fqn);
  return found == first_by_fqn_.end() ? nullptr : &nodes_[found->second];
}

}  // namespace tw::mcp
