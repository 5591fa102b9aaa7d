/*
 * Keeps a repository's stored nodes in store order, plus a map from each FQN's text to the
 * position of its first node. The server loads the list lazily on the first call to `nodes()` and
 * keeps it afterwards. Exact lookups go through the map. Name-prefix searches scan every node and
 * return the first `limit` matches ordered by name.
 */
#include "tw/mcp/node_list.h"

#include "tw/mcp/server.h"

#include <algorithm>

namespace tw::mcp {

NodeList::NodeList(std::vector<CodeNode> nodes) : nodes_(std::move(nodes)) {
  first_by_fqn_.reserve(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // `try_emplace` keeps the first position for a repeated FQN: if nodes 2 and 5 share "a::f",
    // `find` returns node 2.
    first_by_fqn_.try_emplace(nodes_[i].fqn.text, static_cast<uint32_t>(i));
  }
}

Result<const NodeList*, std::string> McpServer::nodes() {
  // A failed load leaves `nodes_` unset, so the next call tries the database again.
  if (!nodes_) {
    auto loaded = NodeList::load(db_, repo_id_);
    if (!loaded) return fail(to_string(loaded.error()));
    nodes_ = std::move(*loaded);
  }
  return &*nodes_;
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

namespace {

// Only A–Z are folded; other bytes, including UTF-8 sequences, must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  // An empty prefix matches every name.
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<const CodeNode*> NodeList::with_name_prefix(std::string_view prefix,
                                                        std::optional<std::string_view> kind,
                                                        size_t limit) const {
  std::vector<const CodeNode*> found;
  for (const CodeNode& node : nodes_) {
    // The kind is compared through its text form, so `kind` must be spelled as `to_string` writes
    // it.
    if (starts_with_ascii_nocase(node.name, prefix) && (!kind || to_string(node.kind) == *kind))
      found.push_back(&node);
  }
  // Pointers into the list follow store order, which breaks ties between equal names.
  const auto by_name = [](const CodeNode* a, const CodeNode* b) {
    const int order = a->name.compare(b->name);
    return order != 0 ? order < 0 : a < b;
  };
  // With 10 matches and `limit` 3, only the first three are sorted and kept; `limit` 0 gives an
  // empty result.
  const size_t kept = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    by_name);
  found.resize(kept);
  return found;
}

}  // namespace tw::mcp
