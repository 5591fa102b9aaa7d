#include "tw/graph/load.h"

#include "tw/core/log.h"

#include "graph/builder.h"

#include <optional>
#include <string>

namespace tw {
namespace {

constexpr std::string_view kTarget = "tarn_wick_graph::load";

#define TW_LOAD_TRY(var, expr)                                           \
  auto var##_result = (expr);                                            \
  if (!var##_result) return ::tw::fail(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

EdgeKind edge_kind(std::string_view text) {
  if (auto kind = parse_edge_kind(text)) return *kind;
  log::emit(log::Level::Warn, kTarget, "Unknown edge kind in DB, defaulting to Calls",
            {{"kind", std::string(text)}});
  return EdgeKind::Calls;
}

// One edge's file path; a missing path (NULL or no row) is empty, like a file without a stem.
Result<std::string_view, DbError> read_path(Statement& stmt, int64_t id) {
  stmt.reset();
  stmt.bind_int64(1, id);
  TW_LOAD_TRY(found, stmt.step());
  if (!found || stmt.column_type(0) == ColumnType::Null) return std::string_view{};
  return stmt.column_text_view(0);
}

Result<void, DbError> read_nodes(Database& db, int64_t repo_id, GraphBuilder& builder) {
  // The order of `get_all_nodes`: the (repo_id, fqn) index gives the rows by FQN, without a sort.
  TW_LOAD_TRY(stmt, db.prepare("SELECT n.fqn, n.name FROM nodes n JOIN files f ON f.id = n.file_id "
                               "WHERE n.repo_id = ?1 ORDER BY n.fqn"));
  stmt.bind_int64(1, repo_id);
  for (;;) {
    TW_LOAD_TRY(more, stmt.step());
    if (!more) return {};
    TW_LOAD_TRY(fqn, stmt.column_text_view(0));
    TW_LOAD_TRY(name, stmt.column_text_view(1));
    builder.add_node(fqn, name);
  }
}

// The (repo_id, source, target, kind) index covers every column but the file path, which only a
// short name with several candidates needs: it is read by id for those edges alone.
Result<void, DbError> read_edges(Database& db, int64_t repo_id, GraphBuilder& builder) {
  // The order of `get_all_edges`: that of the index.
  TW_LOAD_TRY(stmt, db.prepare("SELECT id, source_fqn, target_fqn, kind FROM edges "
                               "WHERE repo_id = ?1 ORDER BY source_fqn, target_fqn, kind"));
  TW_LOAD_TRY(path_stmt, db.prepare("SELECT file_path FROM edges WHERE id = ?1"));
  stmt.bind_int64(1, repo_id);
  std::optional<DbError> path_error;
  for (;;) {
    TW_LOAD_TRY(more, stmt.step());
    if (!more) break;
    TW_LOAD_TRY(id, stmt.column_int64(0));
    TW_LOAD_TRY(source, stmt.column_text_view(1));
    TW_LOAD_TRY(target, stmt.column_text_view(2));
    TW_LOAD_TRY(kind, stmt.column_text_view(3));
    graph_detail::LazyPath path([&]() -> std::string_view {
      auto text = read_path(path_stmt, id);
      if (text) return *text;
      if (!path_error) path_error = text.error();
      return {};
    });
    builder.add_edge(source, target, edge_kind(kind), path);
  }
  if (path_error) return fail(*path_error);
  return {};
}

}  // namespace

Result<CodeGraph, DbError> load_graph(Database& db, int64_t repo_id) {
  GraphBuilder builder;
  if (auto read = read_nodes(db, repo_id, builder); !read) return fail(read.error());
  if (auto read = read_edges(db, repo_id, builder); !read) return fail(read.error());
  return builder.finish();
}

}  // namespace tw
