// The code nodes of an index database (the `nodes` table, with its full-text index kept in step):
// writing a file's nodes and reading them back whole, by file, by qualified name or by name. Each
// call runs on the connection it is given, on the caller's thread; results are owned by the
// caller.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {
class Database;
}  // namespace tw

namespace tw::store::nodes {

/// The short name, qualified name and declared return type of one stored node, with its file's
/// path.
struct NodeSymbol {
  std::string file_path;
  std::string name;
  std::string fqn;
  std::optional<std::string> return_type = std::nullopt;
  /// The stored word of the node's kind ("function", "method" ...).
  std::string kind = {};
  friend bool operator==(const NodeSymbol&, const NodeSymbol&) = default;
};

Result<void, DbError> delete_nodes_for_file(Database& db, int64_t file_id);
/// Writes the nodes in order; a node whose qualified name is stored already replaces that row
/// (the later node wins), its full-text entry included.
Result<void, DbError> insert_nodes(Database& db, int64_t file_id, int64_t repo_id,
                                   std::span<const CodeNode> nodes);
Result<std::vector<CodeNode>, DbError> get_all_nodes(Database& db, int64_t repo_id);
Result<std::vector<CodeNode>, DbError> get_nodes_by_file_path(Database& db, int64_t repo_id,
                                                              std::string_view path);
Result<std::optional<CodeNode>, DbError> get_node_by_fqn(Database& db, int64_t repo_id,
                                                         std::string_view fqn);
/// The path of the file whose row holds the qualified name; none when no row does. One seek on
/// the (repo_id, fqn) key, through a cached statement.
Result<std::optional<std::string>, DbError> node_file_path(Database& db, int64_t repo_id,
                                                           std::string_view fqn);
/// Nodes whose name starts with `prefix` (ASCII letters without regard to case; "%" and "_"
/// literal), of the stored kind word when given, by name (bytes), at most `limit`.
Result<std::vector<CodeNode>, DbError> search_nodes_by_kind(Database& db, int64_t repo_id,
                                                            std::string_view prefix,
                                                            std::optional<std::string_view> kind,
                                                            int64_t limit);
Result<int64_t, DbError> node_count(Database& db, int64_t repo_id);
/// File path, name and qualified name of every node called `name` (exactly), by file id and
/// then node id (the order in which an index run wrote them), without the other columns.
Result<std::vector<NodeSymbol>, DbError> get_node_symbols(Database& db, int64_t repo_id,
                                                          std::string_view name);

}  // namespace tw::store::nodes
