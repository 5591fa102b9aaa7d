// Writing and reading code nodes (the `nodes` table, with `nodes_fts` kept in step).
#include "tw/store/nodes.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/db.h"
#include "tw/store/search.h"

#include "db/access.h"
#include "db/schema.h"
#include "log_targets.h"
#include "nodes/node_rows.h"
#include "search/like.h"

#include <fmt/format.h>
#include <limits>

namespace tw::store::nodes {

using detail::DatabaseAccess;

namespace {

constexpr std::string_view kTarget = log_targets::store::kNodes;

constexpr char kInsertNode[] =
    "INSERT OR REPLACE INTO nodes (file_id, repo_id, fqn, kind, name, signature, docstring, "
    "body_hash, start_byte, end_byte, start_row, start_col, end_row, end_col, parent_fqn, "
    "is_exported, return_type, params_json, line_count, complexity, layer, "
    "name_words) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22)";

// A row that the insert's REPLACE resolution removes fires no delete trigger (recursive triggers
// are off), so its full-text entry is deleted first, with the values it was indexed with.
constexpr char kFindReplacedNode[] =
    "SELECT id, fqn, name, signature, docstring, name_words FROM nodes "
    "WHERE repo_id = ?1 AND fqn = ?2";
constexpr char kDeleteFtsEntry[] =
    "INSERT INTO nodes_fts(nodes_fts, rowid, fqn, name, signature, docstring, name_words) "
    "VALUES ('delete', ?1, ?2, ?3, ?4, ?5, ?6)";

// Deletes the full-text entry of the row that the insert of `fqn` will replace, or, in a deferred
// load (`remove` is then its note), notes the row as gone. Only rows up to `indexed_upto` have an
// entry.
Result<void, DbError> forget_replaced_fts_entry(Statement& find, Statement& remove, int64_t repo_id,
                                                std::string_view fqn, int64_t indexed_upto) {
  // Every path out of this function that gets past the step clears `find`, so the cached statement
  // can be bound again for the next node.
  find.bind_int64(1, repo_id).bind_text(2, fqn);
  TW_TRY(found, find.step());
  if (found) {
    TW_TRY(id, find.column_int64(0));
    // Bulk example: with indexed_upto 100, a replaced row with id 150 was never put in the
    // full-text index, so it has no entry to delete and nothing is sent to `remove`.
    if (id > indexed_upto) {
      find.clear();
      return {};
    }
    TW_TRY(old_fqn, find.column_text_view(1));
    TW_TRY(name, find.column_text_view(2));
    TW_TRY(signature, find.column_text_view(3));
    // Docstring and name_words can be NULL, so they are read as optional texts and bound back as
    // optional.
    TW_TRY(docstring, find.column_optional_text(4));
    TW_TRY(words, find.column_optional_text(5));
    remove.bind_int64(1, id).bind_text(2, old_fqn).bind_text(3, name).bind_text(4, signature);
    remove.bind_optional_text(5, docstring).bind_optional_text(6, words);
    // `remove` is cleared before its result is checked, so the cached statement is never left
    // bound, even when the delete fails.
    auto removed = remove.execute();
    remove.clear();
    if (!removed) return fail(std::move(removed).error());
  }
  find.clear();
  return {};
}

// Reads each row with row_to_code_node; the first row that fails to read fails the whole list.
Result<std::vector<CodeNode>, DbError> read_nodes(Statement& stmt) {
  return collect_rows<CodeNode>(stmt, row_to_code_node);
}

}  // namespace

Result<void, DbError> delete_nodes_for_file(Database& db, int64_t file_id) {
  TW_RETURN_IF_ERROR(
      DatabaseAccess::execute(db, "DELETE FROM nodes WHERE file_id = ?1", {file_id}));
  return {};
}

Result<void, DbError> insert_nodes(Database& db, int64_t file_id, int64_t repo_id,
                                   std::span<const CodeNode> nodes) {
  // All three statements come from the cache and are reused for every node in the loop. `remove`
  // is the deferred-text note in a DeferredText load and the full-text delete in any other mode.
  TW_TRY(insert, DatabaseAccess::prepare_cached(db, kInsertNode));
  TW_TRY(find, DatabaseAccess::prepare_cached(db, kFindReplacedNode));
  TW_TRY(remove,
         DatabaseAccess::prepare_cached(db, db.load_mode() == Database::LoadMode::DeferredText
                                                ? schema::kDeferredTextForget
                                                : kDeleteFtsEntry));
  // A bulk load into empty tables has full-text entries only for the rows it indexed on the way;
  // the finish indexes the rows that remain.
  const int64_t indexed_upto = db.load_mode() == Database::LoadMode::Bulk
                                   ? DatabaseAccess::bulk_text_upto(db)
                                   : std::numeric_limits<int64_t>::max();
  for (const CodeNode& node : nodes) {
    // In a bulk load that has indexed nothing yet (indexed_upto 0), no row can have an entry, so
    // the lookup is skipped for every node. In other modes the bound is the int64 maximum, so
    // every node is checked.
    if (indexed_upto > 0) {
      TW_RETURN_IF_ERROR(
          forget_replaced_fts_entry(find, remove, repo_id, node.fqn.text, indexed_upto));
    }

    // An empty split is stored as NULL rather than as empty text.
    std::optional<std::string> words;
    if (std::string split = search::name_words(node.name); !split.empty()) {
      words = std::move(split);
    }
    // A parameter list that cannot be serialized, such as one with text that is not valid UTF-8,
    // is logged and stored as NULL; the node is still inserted.
    std::optional<std::string> params_json;
    auto json = params_to_json(node.params);
    if (json) {
      params_json = std::move(json).value();
    } else {
      log::emit(log::Level::Warn, kTarget, "Failed to serialize node parameters",
                {{"fqn", node.fqn.text}, {"error", json.error().message}});
    }
    // The no-copy binds point into `node`, `params_json` and `words`, which all stay alive until
    // the execute below.
    insert.bind_int64(1, file_id)
        .bind_int64(2, repo_id)
        .bind_text_no_copy(3, node.fqn.text)
        .bind_text_no_copy(4, to_string(node.kind))
        .bind_text_no_copy(5, node.name)
        .bind_text_no_copy(6, node.signature)
        .bind_optional_text_no_copy(7, node.docstring)
        .bind_text_no_copy(8, node.body_hash)
        .bind_int64(9, node.span.start_byte)
        .bind_int64(10, node.span.end_byte)
        .bind_int64(11, node.span.start_row)
        .bind_int64(12, node.span.start_col)
        .bind_int64(13, node.span.end_row)
        .bind_int64(14, node.span.end_col)
        .bind_optional_text_no_copy(15, node.parent_fqn)
        .bind_int64(16, node.is_exported ? 1 : 0)
        .bind_optional_text_no_copy(17, node.return_type)
        .bind_optional_text_no_copy(18, params_json)
        .bind_int64(19, node.line_count)
        .bind_int64(20, node.complexity)
        .bind_optional_text_no_copy(21, node.layer)
        .bind_optional_text_no_copy(22, words);
    // The insert is cleared before its result is checked. A failing node stops the loop, and this
    // function does not undo the nodes it inserted before that one.
    auto inserted = insert.execute();
    insert.clear();
    if (!inserted) return fail(std::move(inserted).error());
  }
  return {};
}

// The SQL is built with fmt, so the statement is prepared fresh on each call instead of cached.
// With no ORDER BY, the rows come back in no defined order.
Result<std::vector<CodeNode>, DbError> get_all_nodes(Database& db, int64_t repo_id) {
  TW_TRY(stmt,
         DatabaseAccess::prepare(db, fmt::format("{} FROM nodes n JOIN files f ON f.id = n.file_id "
                                                 "WHERE n.repo_id = ?1",
                                                 kJoinedNodeColumns)));
  stmt.bind_int64(1, repo_id);
  return read_nodes(stmt);
}

// Uses the joined column list followed by kNodesOfFile, so the nodes come back ordered by start
// row and then by fqn.
Result<std::vector<CodeNode>, DbError> get_nodes_by_file_path(Database& db, int64_t repo_id,
                                                              std::string_view path) {
  TW_TRY(stmt, DatabaseAccess::prepare(db, fmt::format("{}{}", kJoinedNodeColumns, kNodesOfFile)));
  stmt.bind_int64(1, repo_id).bind_text(2, path);
  return read_nodes(stmt);
}

// Uses the sub-select column list, which fetches the file's path and language only for the row
// found. Only the first matching row is read.
Result<std::optional<CodeNode>, DbError> get_node_by_fqn(Database& db, int64_t repo_id,
                                                         std::string_view fqn) {
  TW_TRY(stmt,
         DatabaseAccess::prepare(db, fmt::format("{} FROM nodes WHERE repo_id = ?1 AND fqn = ?2",
                                                 kSubselectNodeColumns)));
  stmt.bind_int64(1, repo_id).bind_text(2, fqn);
  TW_TRY(found, stmt.step());
  // A missing node is an empty optional, not an error.
  if (!found) return std::optional<CodeNode>();
  TW_TRY(node, row_to_code_node(stmt));
  return std::optional<CodeNode>(std::move(node));
}

Result<std::optional<std::string>, DbError> node_file_path(Database& db, int64_t repo_id,
                                                           std::string_view fqn) {
  TW_TRY(stmt, DatabaseAccess::prepare_cached(db, kNodeFilePath));
  stmt.bind_int64(1, repo_id).bind_text(2, fqn);
  TW_TRY(found, stmt.step());
  if (!found) return std::optional<std::string>();
  TW_TRY(path, stmt.column_text(0));
  return std::optional<std::string>(std::move(path));
}

Result<std::vector<CodeNode>, DbError> search_nodes_by_kind(Database& db, int64_t repo_id,
                                                            std::string_view prefix,
                                                            std::optional<std::string_view> kind,
                                                            int64_t limit) {
  // The prefix is escaped for the ESCAPE '\' clause, and then '%' matches whatever follows it.
  const std::string pattern = like::escape(prefix) + "%";
  // With a kind the query has four parameters and the limit is ?4; without one, the limit moves to
  // ?3. That is why there are two separate SQL texts.
  if (kind) {
    TW_TRY(stmt, DatabaseAccess::prepare(
                     db, fmt::format("{} FROM nodes WHERE repo_id = ?1 AND name LIKE ?2 "
                                     "ESCAPE '\\' AND kind = ?3 ORDER BY name LIMIT ?4",
                                     kSubselectNodeColumns)));
    stmt.bind_int64(1, repo_id).bind_text(2, pattern).bind_text(3, *kind).bind_int64(4, limit);
    return read_nodes(stmt);
  }
  TW_TRY(stmt, DatabaseAccess::prepare(
                   db, fmt::format("{} FROM nodes WHERE repo_id = ?1 AND name LIKE ?2 "
                                   "ESCAPE '\\' ORDER BY name LIMIT ?3",
                                   kSubselectNodeColumns)));
  stmt.bind_int64(1, repo_id).bind_text(2, pattern).bind_int64(3, limit);
  return read_nodes(stmt);
}

Result<int64_t, DbError> count_rows(Database& db, const char* count_sql, int64_t repo_id) {
  TW_TRY(stmt, DatabaseAccess::prepare(db, count_sql));
  stmt.bind_int64(1, repo_id);
  TW_TRY(found, stmt.step());
  // A SELECT of a single expression gives one row, so a missing row is reported as an error rather
  // than read as zero.
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<int64_t, DbError> node_count(Database& db, int64_t repo_id) {
  // The count passes over a whole index: its pages need not stay in this connection's cache.
  return DatabaseAccess::read_privately(
      db, [repo_id](Database& reader) { return count_rows(reader, kNodeCount, repo_id); });
}

// Rows are ordered by file_id and then id, so a name defined in several files comes back in a
// stable order.
Result<std::vector<NodeSymbol>, DbError> get_node_symbols(Database& db, int64_t repo_id,
                                                          std::string_view name) {
  // The name index finds the few rows; their sort is cheap.
  TW_TRY(stmt, DatabaseAccess::prepare_cached(
                   db,
                   "SELECT f.path, n.name, n.fqn, n.return_type, n.kind FROM nodes n "
                   "JOIN files f ON f.id = n.file_id WHERE n.name = ?2 AND "
                   "n.repo_id = ?1 ORDER BY n.file_id, n.id"));
  stmt.bind_int64(1, repo_id).bind_text(2, name);
  // column_text copies each text into its own string, so the NodeSymbol stays valid after the
  // statement steps past the row.
  return collect_rows<NodeSymbol>(stmt, [](const Statement& row) -> Result<NodeSymbol, DbError> {
    TW_TRY(path, row.column_text(0));
    TW_TRY(name, row.column_text(1));
    TW_TRY(fqn, row.column_text(2));
    TW_TRY(return_type, row.column_optional_text(3));
    TW_TRY(kind, row.column_text(4));
    return NodeSymbol{std::move(path), std::move(name), std::move(fqn), std::move(return_type),
                      std::move(kind)};
  });
}

}  // namespace tw::store::nodes
