// Streaming a repository's node and edge rows to a reader that keeps its own form of them.
#include "tw/core/try.h"
#include "tw/store/rows.h"

#include "db/access.h"
#include "log_targets.h"
#include "nodes/node_rows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tw::store::rows {
namespace {

// Both node selects share this macro, so they keep the column order that kSymbolLayout describes.
// parent_fqn, file path and language are not selected, so their positions stay -1.
#define TW_SYMBOL_COLUMNS                                                                     \
  "SELECT n.id, n.file_id, n.fqn, n.kind, n.name, n.signature, n.docstring, n.body_hash, "    \
  "n.start_byte, n.end_byte, n.start_row, n.start_col, n.end_row, n.end_col, n.is_exported, " \
  "n.return_type, n.params_json, n.line_count, n.complexity, n.layer "

/// The nodes, for a scan that adds its hint and "WHERE n.repo_id = ?1" (in no defined order).
constexpr std::string_view kNodesOfRepo = TW_SYMBOL_COLUMNS "FROM nodes n ";
/// The nodes of one file (?1 its row id).
constexpr std::string_view kNodesOfFile = TW_SYMBOL_COLUMNS "FROM nodes n WHERE n.file_id = ?1";

#undef TW_SYMBOL_COLUMNS

// The six span columns are at positions 8 to 13: start_byte is column 8 and end_col is column 13.
// is_exported follows at 14.
constexpr nodes::NodeColumns kSymbolLayout{.id = 0,
                                           .file_id = 1,
                                           .fqn = 2,
                                           .kind = 3,
                                           .name = 4,
                                           .signature = 5,
                                           .docstring = 6,
                                           .body_hash = 7,
                                           .first_position = 8,
                                           .is_exported = 14,
                                           .return_type = 15,
                                           .params_json = 16,
                                           .line_count = 17,
                                           .complexity = 18,
                                           .layer = 19};

// The edge selects list id before file_path, so the path is column 4. first_position stays -1, so
// no positions are read, and a NULL path is read as absent instead of failing.
constexpr nodes::EdgeColumns kRelationLayout{
    .source = 0, .target = 1, .kind = 2, .file_path = 4, .id = 3, .path_may_be_null = true};

constexpr std::string_view kNodesTarget = log_targets::store::kNodes;

// A scan in row order when the index holds one repository (the usual case: each repository has
// its own data folder); through the repository's index when others share the file, whose rows the
// scan would read too.
std::string_view scan_hint(Database& db) {
  // Any failure here gives an empty hint, which leaves the planner free to choose. NOT INDEXED is
  // returned only when the query reports that there is not more than one repository.
  auto stmt = detail::DatabaseAccess::prepare(db, "SELECT count(*) > 1 FROM repos");
  if (!stmt) return "";
  auto more = stmt->step();
  if (!more || !*more) return "";
  auto several = stmt->column_int64(0);
  return several && *several == 0 ? "NOT INDEXED " : "";
}

Result<size_t, DbError> count_of(Database& db, std::string_view sql, int64_t repo_id) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare(db, sql));
  stmt.bind_int64(1, repo_id);
  TW_TRY(more, stmt.step());
  // No row counts as 0. A negative count is clamped to 0 before the cast to size_t.
  if (!more) return size_t{0};
  TW_TRY(count, stmt.column_int64(0));
  return static_cast<size_t>(std::max<int64_t>(count, 0));
}

// Reads node rows, decoding each row's kind (the few distinct texts of a read parsed once each)
// and parameters into buffers reused from row to row.
class NodeReader {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the reader.
  explicit NodeReader(const NodeSink& each) : each_(each) {}

  // The view's texts point into the current row and are valid only until the next step. `each_` is
  // called before the loop steps again.
  Result<void, DbError> drain(Statement& stmt) {
    for (;;) {
      TW_TRY(more, stmt.step());
      if (!more) return {};
      TW_TRY(view, nodes::read_node_view(stmt, kSymbolLayout));
      NodeRow row;
      row.id = view.id;
      row.file_id = view.file_id;
      row.fqn = view.fqn;
      row.name = view.name;
      row.signature = view.signature;
      row.body_hash = view.body_hash;
      row.docstring = view.docstring;
      row.return_type = view.return_type;
      row.layer = view.layer;
      row.kind = kind_of(view.kind);
      row.span = view.span;
      row.line_count = view.line_count;
      row.complexity = view.complexity;
      row.is_exported = view.is_exported;
      // A NULL params_json leaves row.params at its default instead of the previous row's list.
      // `params_` and `owned_` are refilled only for rows that have params_json.
      if (view.params_json) {
        nodes::param_views_from_json(*view.params_json, params_, owned_);
        row.params = params_;
      }
      each_(row);
    }
  }

 private:
  // Linear search over at most 32 remembered texts. For example, a read with five distinct kinds
  // calls stored_node_kind five times. Each text is copied into a std::string because the view
  // dies at the next step.
  NodeKind kind_of(std::string_view text) {
    for (const auto& [seen, kind] : kinds_) {
      if (seen == text) return kind;
    }
    const NodeKind kind = stored_node_kind(text, kNodesTarget);
    // A damaged index with many odd texts is parsed per row.
    if (kinds_.size() < 32) kinds_.emplace_back(text, kind);
    return kind;
  }

  const NodeSink& each_;
  std::vector<std::pair<std::string, NodeKind>> kinds_;
  std::vector<nodes::ParamView> params_;
  std::vector<Parameter> owned_;
};

Result<void, DbError> drain_edges(Statement& stmt, const EdgeSink& each) {
  for (;;) {
    TW_TRY(more, stmt.step());
    if (!more) return {};
    TW_TRY(view, nodes::read_edge_view(stmt, kRelationLayout));
    // A NULL path reaches the sink as an empty view.
    each({view.id, view.source, view.target, view.kind,
          view.file_path.value_or(std::string_view())});
  }
}

}  // namespace

Result<size_t, DbError> count_nodes(Database& db, int64_t repo_id) {
  return count_of(db, "SELECT count(*) FROM nodes WHERE repo_id = ?1", repo_id);
}

Result<size_t, DbError> count_edges(Database& db, int64_t repo_id) {
  return count_of(db, "SELECT count(*) FROM edges WHERE repo_id = ?1", repo_id);
}

// The midpoint of the rowid range, using integer division: rowids 1 to 10 give 5. An empty table
// yields NULL, which is returned as 0.
Result<int64_t, DbError> middle_node_rowid(Database& db) {
  TW_TRY(stmt,
         detail::DatabaseAccess::prepare(db, "SELECT (min(rowid) + max(rowid)) / 2 FROM nodes"));
  TW_TRY(more, stmt.step());
  if (!more || stmt.column_type(0) == ColumnType::Null) return int64_t{0};
  return stmt.column_int64(0);
}

Result<void, DbError> scan_nodes(Database& db, int64_t repo_id, NodeRange range,
                                 const NodeSink& each) {
  std::string_view rows;
  // Lower takes rowids up to the middle and Upper takes those above it, so the two halves split
  // the scan with no overlap. Any other part adds no condition and leaves ?2 unbound.
  if (range.part == NodeRange::Part::Lower) rows = " AND n.rowid <= ?2";
  if (range.part == NodeRange::Part::Upper) rows = " AND n.rowid > ?2";
  // scan_hint runs its own query on every call, and its hint follows the alias: "FROM nodes n NOT
  // INDEXED WHERE".
  TW_TRY(stmt, detail::DatabaseAccess::prepare(db, std::string(kNodesOfRepo) +
                                                       std::string(scan_hint(db)) +
                                                       "WHERE n.repo_id = ?1" + std::string(rows)));
  stmt.bind_int64(1, repo_id);
  if (!rows.empty()) stmt.bind_int64(2, range.middle);
  NodeReader reader(each);
  return reader.drain(stmt);
}

Result<void, DbError> nodes_of_files(Database& db, std::span<const int64_t> file_ids,
                                     const NodeSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(db, kNodesOfFile));
  // One cached statement is reset and rebound for each file. Each file gets a new NodeReader, so
  // kind texts are cached per file. The first error stops the loop after earlier files have
  // already gone to the sink.
  for (const int64_t file_id : file_ids) {
    stmt.reset();
    stmt.bind_int64(1, file_id);
    NodeReader reader(each);
    TW_RETURN_IF_ERROR(reader.drain(stmt));
  }
  return {};
}

Result<void, DbError> scan_edges(Database& db, int64_t repo_id, const EdgeSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare(
                   db, "SELECT source_fqn, target_fqn, kind, id, file_path FROM edges " +
                           std::string(scan_hint(db)) + "WHERE repo_id = ?1"));
  stmt.bind_int64(1, repo_id);
  return drain_edges(stmt, each);
}

Result<void, DbError> edges_of_files(Database& db, int64_t repo_id,
                                     std::span<const std::string> paths, const EdgeSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(
                   db,
                   "SELECT source_fqn, target_fqn, kind, id, file_path FROM edges "
                   "WHERE repo_id = ?1 AND file_path = ?2"));
  // The same cached statement is reset and rebound for each path. A path with no edges simply
  // yields no rows.
  for (const std::string& path : paths) {
    stmt.reset();
    stmt.bind_int64(1, repo_id).bind_text(2, path);
    TW_RETURN_IF_ERROR(drain_edges(stmt, each));
  }
  return {};
}

}  // namespace tw::store::rows
