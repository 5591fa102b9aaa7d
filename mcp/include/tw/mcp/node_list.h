// Every stored node of the repository, kept in memory beside the server's graph so that the
// analyses and the search tools read no node from the store per call; with the first node of each
// FQN at hand. Built after each index run; read-only once built; move-only.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::mcp {

class NodeList {
 public:
  NodeList() = default;
  NodeList(NodeList&&) noexcept = default;
  NodeList& operator=(NodeList&&) noexcept = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  explicit NodeList(std::vector<CodeNode> nodes);
  /// `Database::get_all_nodes` of the repository.
  static Result<NodeList, DbError> load(Database& db, int64_t repo_id);

  /// In store order.
  std::span<const CodeNode> all() const { return nodes_; }
  /// The first node in store order with this FQN, or null.
  const CodeNode* find(std::string_view fqn) const;
  /// The nodes whose name starts with `prefix` (ASCII letters without regard to case, as the
  /// store's name search) and, when given, whose stored kind word is `kind`; by name (bytes),
  /// equal names in store order; at most `limit`.
  std::vector<const CodeNode*> with_name_prefix(std::string_view prefix,
                                                std::optional<std::string_view> kind,
                                                size_t limit) const;

 private:
  std::vector<CodeNode> nodes_;
  /// Views into the nodes' own FQN texts (a move of the list keeps them valid).
  std::unordered_map<std::string_view, uint32_t> first_by_fqn_;
};

}  // namespace tw::mcp
