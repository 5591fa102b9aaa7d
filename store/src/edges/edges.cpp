// Writing and reading code edges (the `edges` table).
#include "tw/store/edges.h"

#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/store/db.h"

#include "db/access.h"
#include "nodes/node_rows.h"

namespace tw::store::edges {

using detail::DatabaseAccess;

namespace {

// INSERT OR IGNORE turns a row that breaks a constraint of the table into a silent no-op instead
// of an error that would stop the batch; ?6 to ?11 are the span columns.
constexpr char kInsertEdge[] =
    "INSERT OR IGNORE INTO edges (repo_id, source_fqn, target_fqn, kind, file_path, start_byte, "
    "end_byte, start_row, start_col, end_row, end_col) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Valid UTF-8 is bound without copying, so the caller's text must outlive the execution; other
// bytes are first repaired by to_valid_utf8 and bound through bind_text, since the repaired string
// is a temporary.
void bind_text_as_utf8(Statement& stmt, int index, std::string_view text) {
  if (text::is_valid_utf8(text)) {
    stmt.bind_text_no_copy(index, text);
  } else {
    stmt.bind_text(index, text::to_valid_utf8(text));
  }
}

// The distinct non-null edge paths, one seek on the path index per path.
Result<std::vector<std::string>, DbError> edge_paths_by_seeks(Database& db) {
  std::vector<std::string> paths;
  // MIN without GROUP BY always yields one row, holding NULL when no path exists, so the empty
  // case is caught by the null check below rather than by found.
  TW_TRY(first, DatabaseAccess::prepare_cached(db, "SELECT MIN(file_path) FROM edges"));
  TW_TRY(found, first.step());
  if (!found) return paths;
  TW_TRY(least, first.column_optional_text(0));
  if (!least) return paths;
  paths.push_back(std::move(*least));
  // Each step seeks past the previous path on the path index.
  TW_TRY(next, DatabaseAccess::prepare_cached(db,
                                              "SELECT file_path FROM edges WHERE file_path > ?1 "
                                              "ORDER BY file_path LIMIT 1"));
  // Each round binds the last path found, so the seek starts strictly after it and a path shared
  // by many edges appears once; for stored paths a, a, b the walk yields a, then b, then stops.
  // NULL paths never compare greater, so they are never reached.
  for (;;) {
    next.bind_text(1, paths.back());
    TW_TRY(more, next.step());
    if (!more) return paths;
    TW_TRY(path, next.column_text(0));
    // The reset comes after column_text has produced its own string, so the next bind can replace
    // ?1.
    next.reset();
    paths.push_back(std::move(path));
  }
}

}  // namespace

Result<void, DbError> delete_edges_for_file(Database& db, int64_t repo_id,
                                            std::string_view file_path) {
  // Matches repository and path exactly; deleting no rows still succeeds.
  TW_RETURN_IF_ERROR(DatabaseAccess::execute(
      db, "DELETE FROM edges WHERE repo_id = ?1 AND file_path = ?2", {repo_id, file_path}));
  return {};
}

Result<void, DbError> insert_edges(Database& db, int64_t repo_id, std::span<const CodeEdge> edges) {
  // The cached statement is reused for every edge, and clear runs before the error check, so it is
  // left cleared even when an insert fails; edges inserted before the failing one stay unless an
  // enclosing transaction rolls them back.
  TW_TRY(insert, DatabaseAccess::prepare_cached(db, kInsertEdge));
  for (const CodeEdge& edge : edges) {
    insert.bind_int64(1, repo_id)
        .bind_text_no_copy(2, edge.source.text)
        .bind_text_no_copy(3, edge.target.text)
        .bind_text_no_copy(4, to_string(edge.kind));
    // Only the file path is repaired to valid UTF-8; the names and kind are bound as they are.
    bind_text_as_utf8(insert, 5, edge.file_path);
    if (edge.span) {
      insert.bind_int64(6, edge.span->start_byte)
          .bind_int64(7, edge.span->end_byte)
          .bind_int64(8, edge.span->start_row)
          .bind_int64(9, edge.span->start_col)
          .bind_int64(10, edge.span->end_row)
          .bind_int64(11, edge.span->end_col);
    } else {
      // Without a span all six position columns are NULL, which row_to_code_edge reads back as an
      // edge without a span.
      for (int i = 6; i <= 11; ++i) insert.bind_null(i);
    }
    auto inserted = insert.execute();
    insert.clear();
    if (!inserted) return fail(std::move(inserted).error());
  }
  return {};
}

Result<std::vector<std::string>, DbError> distinct_edge_paths(Database& db) {
  return DatabaseAccess::read_privately(db, edge_paths_by_seeks);
}

Result<std::vector<CodeEdge>, DbError> get_all_edges(Database& db, int64_t repo_id) {
  // No ORDER BY, so the edges come in whatever order SQLite yields.
  TW_TRY(stmt,
         DatabaseAccess::prepare(db,
                                 "SELECT source_fqn, target_fqn, kind, file_path, start_byte, "
                                 "end_byte, start_row, start_col, end_row, end_col "
                                 "FROM edges WHERE repo_id = ?1"));
  stmt.bind_int64(1, repo_id);
  return nodes::collect_rows<CodeEdge>(stmt, nodes::row_to_code_edge);
}

Result<std::vector<CodeEdge>, DbError> get_edges_by_file_path(Database& db, int64_t repo_id,
                                                              std::string_view file_path) {
  // Numbered parameters bind by number, so ?2 appearing before ?1 in the text does not change the
  // binding below; rows come in ascending id.
  TW_TRY(stmt, DatabaseAccess::prepare_cached(
                   db,
                   "SELECT source_fqn, target_fqn, kind, file_path, start_byte, "
                   "end_byte, start_row, start_col, end_row, end_col "
                   "FROM edges WHERE file_path = ?2 AND repo_id = ?1 ORDER BY id"));
  stmt.bind_int64(1, repo_id).bind_text(2, file_path);
  return nodes::collect_rows<CodeEdge>(stmt, nodes::row_to_code_edge);
}

// An empty outer optional means no matching edge; a match whose path is NULL yields an empty
// string, so NULL and an empty stored path look alike. Only the first matching row is read.
Result<std::optional<std::string>, DbError> edge_path(Database& db, int64_t repo_id,
                                                      const CodeEdge& edge) {
  TW_TRY(stmt, DatabaseAccess::prepare_cached(db,
                                              "SELECT file_path FROM edges WHERE repo_id = ?1 AND "
                                              "source_fqn = ?2 AND target_fqn = ?3 AND kind = ?4"));
  stmt.bind_int64(1, repo_id)
      .bind_text(2, edge.source.text)
      .bind_text(3, edge.target.text)
      .bind_text(4, to_string(edge.kind));
  TW_TRY(found, stmt.step());
  if (!found) return std::optional<std::string>();
  TW_TRY(path, stmt.column_optional_text(0));
  return std::optional<std::string>(path.value_or(std::string()));
}

Result<int64_t, DbError> edge_count(Database& db, int64_t repo_id) {
  // The count passes over a whole index: its pages need not stay in this connection's cache.
  return DatabaseAccess::read_privately(db, [repo_id](Database& reader) {
    return nodes::count_rows(reader, nodes::kEdgeCount, repo_id);
  });
}

Result<std::vector<std::string>, DbError> edge_paths_by_target(Database& db, int64_t repo_id,
                                                               std::string_view target) {
  // The targets below `target` "::" lie between it and `target` ":;" (';' follows ':'); a call
  // on a receiver of that name (`target` ".") between it and `target` "/".
  TW_TRY(stmt, DatabaseAccess::prepare_cached(db, nodes::kEdgePathsByTarget));
  // For target ns::T the range ns::T:: to ns::T:; holds ns::T::run, and ns::T. to ns::T/ holds
  // ns::T.call, since '/' directly follows '.' in ASCII.
  const std::string below = std::string(target) + "::";
  const std::string past = std::string(target) + ":;";
  const std::string member = std::string(target) + ".";
  const std::string past_member = std::string(target) + "/";
  stmt.bind_int64(1, repo_id)
      .bind_text(2, target)
      .bind_text(3, below)
      .bind_text(4, past)
      .bind_text(5, member)
      .bind_text(6, past_member);
  std::vector<std::string> paths;
  // Paths are collected in the query's order; duplicates stay unless the query removes them.
  for (;;) {
    TW_TRY(more, stmt.step());
    if (!more) return paths;
    TW_TRY(path, stmt.column_text(0));
    paths.push_back(std::move(path));
  }
}

}  // namespace tw::store::edges
