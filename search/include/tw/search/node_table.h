// The repository's symbols kept beside the code graph: every stored node with lookups by FQN and
// by file, built once after each index run (only an index run writes the store) and read by the
// capsule, the task context and the pipeline. Read-only once built; move-only.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::search {

class NodeTable {
 public:
  NodeTable() = default;
  NodeTable(NodeTable&&) noexcept = default;
  NodeTable& operator=(NodeTable&&) noexcept = default;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  static NodeTable build(std::vector<CodeNode> nodes);
  /// Every stored node of the repository (`Database::get_all_nodes`).
  static Result<NodeTable, DbError> load(Database& db, int64_t repo_id);

  /// In store order.
  const std::vector<CodeNode>& nodes() const { return nodes_; }
  /// The node of an FQN; a later node with the same FQN replaces an earlier one.
  const CodeNode* find(std::string_view fqn) const;
  /// Positions in `nodes()` of the nodes whose `file_path` equals `path`, in store order.
  std::span<const uint32_t> in_file(std::string_view path) const;

  /// An estimate of the heap bytes held: records, texts and both lookups.
  size_t memory_bytes() const;

 private:
  std::vector<CodeNode> nodes_;
  std::unordered_map<std::string_view, uint32_t> by_fqn_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_file_;
};

}  // namespace tw::search
