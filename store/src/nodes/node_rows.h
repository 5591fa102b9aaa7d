// Private: the node and edge row formats shared by the node, edge and search modules: the select
// lists, the row readers and the params_json text.
#pragma once

#include "tw/core/result.h"
#include "tw/core/try.h"
#include "tw/core/types.h"
#include "tw/store/error.h"
#include "tw/store/params_json.h"
#include "tw/store/statement.h"

#include <string>
#include <string_view>
#include <vector>

namespace tw {
class Database;
}  // namespace tw

namespace tw::store::nodes {

/// The 22 node columns joined with the file (`nodes n JOIN files f`), for the list readers.
inline constexpr char kJoinedNodeColumns[] =
    "SELECT n.id, n.fqn, n.kind, n.name, n.signature, n.docstring, n.body_hash, "
    "n.start_byte, n.end_byte, n.start_row, n.start_col, n.end_row, n.end_col, "
    "n.parent_fqn, n.is_exported, n.return_type, n.params_json, f.path, f.language, "
    "n.line_count, n.complexity, n.layer";

/// After `kJoinedNodeColumns`, the nodes of one file (?1 repo_id, ?2 path) by start row. The file
/// first, through its (repo_id, path) key, then its nodes through the file index: left to itself
/// the planner walks every node of the repository. Ties on the start row keep the order of the
/// (repo_id, fqn) key that the engine used to produce.
inline constexpr char kNodesOfFile[] =
    " FROM files f CROSS JOIN nodes n ON f.id = n.file_id "
    "WHERE f.repo_id = ?1 AND f.path = ?2 AND n.repo_id = ?1 "
    "ORDER BY n.start_row, n.fqn";

/// The path of the file holding the node ?2 of repository ?1: the node through its (repo_id, fqn)
/// key, then its file.
inline constexpr char kNodeFilePath[] =
    "SELECT f.path FROM nodes n JOIN files f ON f.id = n.file_id "
    "WHERE n.repo_id = ?1 AND n.fqn = ?2";

/// The 22 node columns read from `nodes` alone, the file's path and language by sub-selects.
inline constexpr char kSubselectNodeColumns[] =
    "SELECT id, fqn, kind, name, signature, docstring, body_hash, "
    "start_byte, end_byte, start_row, start_col, end_row, end_col, "
    "parent_fqn, is_exported, return_type, params_json, "
    "(SELECT path FROM files WHERE files.id = nodes.file_id) as file_path, "
    "(SELECT language FROM files WHERE files.id = nodes.file_id) as language, "
    "line_count, complexity, layer";

/// The rows of the repository ?1: all rows less those of the other repositories. A count under a
/// condition on repo_id steps through every key of the repository; a bare count adds up the cell
/// counts of the smallest index's pages, and the other repositories' rows (none in the usual file
/// of one repository) are found through the (repo_id, ...) key. Every row's repo_id is below,
/// equal to or above ?1 (it is never NULL), so the difference is exact.
inline constexpr char kNodeCount[] =
    "SELECT (SELECT COUNT(*) FROM nodes) - (SELECT COUNT(*) FROM nodes WHERE repo_id < ?1) - "
    "(SELECT COUNT(*) FROM nodes WHERE repo_id > ?1)";
inline constexpr char kEdgeCount[] =
    "SELECT (SELECT COUNT(*) FROM edges) - (SELECT COUNT(*) FROM edges WHERE repo_id < ?1) - "
    "(SELECT COUNT(*) FROM edges WHERE repo_id > ?1)";
/// The distinct paths of the edges of repository ?1 whose target is ?2 or lies between ?3 and ?4
/// (the targets below ?2 "::"), by path. Both halves seek the target index: on repo_id alone the
/// planner takes the range half through the (repo_id, ...) key, a walk of every edge of the
/// repository.
inline constexpr char kEdgePathsByTarget[] =
    "SELECT file_path FROM edges WHERE target_fqn = ?2 AND +repo_id = ?1 "
    "AND file_path IS NOT NULL UNION "
    "SELECT file_path FROM edges WHERE target_fqn >= ?3 AND target_fqn < ?4 "
    "AND +repo_id = ?1 AND file_path IS NOT NULL ORDER BY 1";
/// The single number one of the two counts above gives for a repository.
Result<int64_t, DbError> count_rows(Database& db, const char* count_sql, int64_t repo_id);

/// Reads one node row of either select list (logging unknown kinds and languages).
Result<CodeNode, DbError> row_to_code_node(const Statement& row);

/// The params_json text: a compact JSON array of {"name","type_annotation","default_value"}
/// objects. Fails (with the reason) when a text is not valid UTF-8.
Result<std::string, std::string> params_to_json(const std::vector<Parameter>& params);

/// Reads one edge row (source_fqn, target_fqn, kind, file_path, six positions).
Result<CodeEdge, DbError> row_to_code_edge(const Statement& row);

/// Reads every row of a statement with `read`, failing as a whole with the first error.
template <class T, class Read>
Result<std::vector<T>, DbError> collect_rows(Statement& stmt, Read read) {
  std::vector<T> out;
  while (true) {
    TW_TRY(more, stmt.step());
    if (!more) return out;
    TW_TRY(item, read(stmt));
    out.push_back(std::move(item));
  }
}

}  // namespace tw::store::nodes
