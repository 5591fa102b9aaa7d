// Private: the node and edge row formats shared by the node, edge and search modules: the select
// lists, the row readers and the params_json text.
#pragma once

#include "tw/core/result.h"
#include "tw/core/try.h"
#include "tw/core/types.h"
#include "tw/store/error.h"
#include "tw/store/params_json.h"
#include "tw/store/statement.h"

#include <cstdint>
#include <optional>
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
    "AND +repo_id = ?1 AND file_path IS NOT NULL UNION "
    "SELECT file_path FROM edges WHERE target_fqn >= ?5 AND target_fqn < ?6 "
    "AND +repo_id = ?1 AND file_path IS NOT NULL ORDER BY 1";
/// The single number one of the two counts above gives for a repository.
Result<int64_t, DbError> count_rows(Database& db, const char* count_sql, int64_t repo_id);

/// The span's fields in the order of their stored columns, start_byte to end_col.
inline constexpr uint32_t Span::*kSpanColumns[6] = {&Span::start_byte, &Span::end_byte,
                                                    &Span::start_row,  &Span::start_col,
                                                    &Span::end_row,    &Span::end_col};

/// Where a select list puts each node column; -1 for one it does not select.
struct NodeColumns {
  int id = -1;
  int file_id = -1;
  int fqn = -1;
  int kind = -1;
  int name = -1;
  int signature = -1;
  int docstring = -1;
  int body_hash = -1;
  int first_position = -1;  // the six positions, start_byte to end_col, from here
  int parent_fqn = -1;
  int is_exported = -1;
  int return_type = -1;
  int params_json = -1;
  int file_path = -1;
  int language = -1;
  int line_count = -1;
  int complexity = -1;
  int layer = -1;
};

/// The layout of `kJoinedNodeColumns` and `kSubselectNodeColumns`.
inline constexpr NodeColumns kListLayout{.id = 0,
                                         .fqn = 1,
                                         .kind = 2,
                                         .name = 3,
                                         .signature = 4,
                                         .docstring = 5,
                                         .body_hash = 6,
                                         .first_position = 7,
                                         .parent_fqn = 13,
                                         .is_exported = 14,
                                         .return_type = 15,
                                         .params_json = 16,
                                         .file_path = 17,
                                         .language = 18,
                                         .line_count = 19,
                                         .complexity = 20,
                                         .layer = 21};

/// One node row with its texts as views into the statement's row (valid until the next step);
/// columns the select list lacks are empty.
struct NodeView {
  int64_t id = 0;
  int64_t file_id = 0;
  std::string_view fqn;
  std::string_view kind;
  std::string_view name;
  std::string_view signature;
  std::optional<std::string_view> docstring;
  std::string_view body_hash;
  Span span;
  std::optional<std::string_view> parent_fqn;
  bool is_exported = false;
  std::optional<std::string_view> return_type;
  std::optional<std::string_view> params_json;
  std::string_view file_path;
  std::string_view language;
  uint32_t line_count = 0;
  uint32_t complexity = 0;
  std::optional<std::string_view> layer;
};

/// The one reader of a stored node row: the kind and language columns first, then the others.
/// line_count, complexity and layer came with migrations: an unreadable value gives the default.
Result<NodeView, DbError> read_node_view(const Statement& row, const NodeColumns& columns);

/// Reads one node row of either list (logging unknown kinds and languages).
Result<CodeNode, DbError> row_to_code_node(const Statement& row);

/// The params_json text: a compact JSON array of {"name","type_annotation","default_value"}
/// objects. Fails with an Index error giving the reason when a text is not valid UTF-8.
Result<std::string> params_to_json(const std::vector<Parameter>& params);

/// Where a select list puts each edge column; -1 for one it does not select.
struct EdgeColumns {
  int source = -1;
  int target = -1;
  int kind = -1;
  int file_path = -1;
  int id = -1;
  int first_position = -1;  // the six positions, start_byte to end_col, from here
  bool path_may_be_null = false;
};

/// One edge row with its texts as views into the statement's row; a missing position is absent.
struct EdgeView {
  int64_t id = 0;
  std::string_view source;
  std::string_view target;
  std::string_view kind;
  std::optional<std::string_view> file_path;  // absent for NULL (where the layout allows it)
  std::optional<int64_t> positions[6];
};

/// The one reader of a stored edge row, in the order source, target, kind, path, id, positions.
Result<EdgeView, DbError> read_edge_view(const Statement& row, const EdgeColumns& columns);

/// Reads one edge row (source_fqn, target_fqn, kind, file_path, six positions); a NULL path fails.
Result<CodeEdge, DbError> row_to_code_edge(const Statement& row);

/// A TEXT column as a view, absent for NULL; any other type fails.
Result<std::optional<std::string_view>, DbError> optional_text_view(const Statement& row,
                                                                    int column);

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
