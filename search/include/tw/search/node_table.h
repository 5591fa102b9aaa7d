// The repository's symbols kept beside the code graph: of every stored node what the context
// builders read (names, file, signature, span, measures), with lookups by FQN and by file. Built
// once after each index run (only an index run writes the store) and read by the capsule, the
// task context and the pipeline. Read-only once built; move-only.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::search {

/// One stored symbol as the context builders see it.
struct Symbol {
  std::string fqn;
  std::string name;
  /// Root-relative, as stored (a view into the table's own copy of each path).
  std::string_view file_path;
  std::string signature;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  uint32_t line_count = 0;
  uint32_t complexity = 0;
  Language language = Language::TypeScript;
  bool is_exported = false;
  NodeKind kind = NodeKind::Function;
  /// 0-based rows of the first and last line.
  uint32_t start_row = 0;
  uint32_t end_row = 0;
  friend bool operator==(const Symbol&, const Symbol&) = default;
};

class NodeTable {
 public:
  NodeTable();
  ~NodeTable();
  NodeTable(NodeTable&&) noexcept;
  NodeTable& operator=(NodeTable&&) noexcept;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  static NodeTable build(const std::vector<CodeNode>& nodes);
  /// Every stored node of the repository, in the order of `Database::get_all_nodes` (by FQN),
  /// reading only the columns kept.
  static Result<NodeTable, DbError> load(Database& db, int64_t repo_id);

  /// In store order.
  const std::vector<Symbol>& symbols() const { return symbols_; }
  /// The symbol of an FQN; a later node with the same FQN replaces an earlier one.
  const Symbol* find(std::string_view fqn) const;
  /// Positions in `symbols()` of the symbols of the file at `path`, in store order.
  std::span<const uint32_t> in_file(std::string_view path) const;
  /// Every distinct file path, in no defined order.
  std::vector<std::string_view> file_paths() const;

  /// An estimate of the heap bytes held: records, texts and both lookups.
  size_t memory_bytes() const;

 private:
  /// Appends a symbol, its path kept once in the table.
  void add(Symbol symbol, std::string_view path);
  /// Fills both lookups once every symbol is in.
  void index();

  std::unique_ptr<std::unordered_set<std::string>> paths_;
  std::vector<Symbol> symbols_;
  std::unordered_map<std::string_view, uint32_t> by_fqn_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_file_;
};

}  // namespace tw::search
