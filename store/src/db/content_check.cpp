#include "db/content_check.h"

#include "tw/core/try.h"

#include "db/held_folder.h"
#include "db/sqlite_util.h"

#include <fmt/format.h>
#include <string>
#include <utility>
#include <vector>

namespace tw::store::detail {
namespace {

// The value types a column's reads accept, as `typeof` names them.
std::string accepted_types(const ColumnShape& column) {
  std::string types = column.type == "INTEGER" ? "'integer'"
                      : column.type == "REAL"  ? "'real', 'integer'"
                      : column.type == "TEXT"  ? "'text'"
                                               : "";
  if (types.empty()) return "";
  if (!column.not_null) types += ", 'null'";
  return types;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The first row of `table` with a value of a type its column's reads refuse: its rowid, or none.
std::string select_first_mistyped(const TableShape& table) {
  std::string condition;
  for (const ColumnShape& column : table.columns) {
    const std::string types = accepted_types(column);
    if (types.empty()) continue;
    condition += fmt::format("{}typeof({}) NOT IN ({})", condition.empty() ? "" : " OR ",
                             quoted(column.name), types);
  }
  if (condition.empty()) return "";
  return fmt::format("SELECT rowid FROM {} WHERE {} LIMIT 1", quoted(table.name), condition);
}

// The (name, root page) of every table and index of the file that has pages of its own.
Result<std::vector<std::pair<std::string, int64_t>>, DbError> read_roots(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_schema WHERE rootpage > 0", -1,
                              &raw, nullptr);
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  std::vector<std::pair<std::string, int64_t>> roots;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    roots.emplace_back(name != nullptr ? name : "", sqlite3_column_int64(raw, 1));
  }
  if (rc != SQLITE_DONE) return fail(engine_error(db, rc));
  return roots;
}

// Whether `type`, the first byte of a tree page's header, names a tree page: interior or leaf, of
// an index or of a table.
bool is_tree_page_type(unsigned char type) {
  return type == 0x02 || type == 0x05 || type == 0x0a || type == 0x0d;
}

}  // namespace

Result<void, DbError> check_root_pages(sqlite3* db, const std::filesystem::path& path) {
  TW_TRY(roots, read_roots(db));
  sqlite3_stmt* raw = nullptr;
  int rc =
      sqlite3_prepare_v2(db, "SELECT data FROM sqlite_dbpage WHERE pgno = ?1", -1, &raw, nullptr);
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  for (const auto& [name, page] : roots) {
    sqlite3_reset(raw);
    sqlite3_bind_int64(raw, 1, page);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(engine_error(db, rc));
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(raw, 0));
    const int size = rc == SQLITE_ROW ? sqlite3_column_bytes(raw, 0) : 0;
    // Page 1 holds the file header before its tree header; no table but the schema roots there.
    const int at = page == 1 ? 100 : 0;
    if (data != nullptr && size > at && is_tree_page_type(data[at])) continue;
    return fail(DbError::sqlite(SQLITE_CORRUPT, fmt::format("{}: the root page {} of {} is damaged",
                                                            shown(path), page, name)));
  }
  return {};
}

Result<void, DbError> check_pages(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr);
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) return fail(engine_error(db, rc));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  const std::string result = text != nullptr ? text : "";
  if (result == "ok") return {};
  return fail(DbError::sqlite(SQLITE_CORRUPT, "database disk image is malformed: " + result));
}

Result<void, DbError> check_rows(sqlite3* db, const std::filesystem::path& path, SchemaKind kind) {
  for (const TableShape& table : reference_tables(kind)) {
    const std::string sql = select_first_mistyped(table);
    if (sql.empty()) continue;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    StmtPtr statement(raw);
    if (rc != SQLITE_OK) return fail(engine_error(db, rc));
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return fail(engine_error(db, rc));
    return fail(DbError::sqlite(
        SQLITE_CORRUPT, fmt::format("{}: row {} of table {} holds a value of the wrong type",
                                    shown(path), sqlite3_column_int64(raw, 0), table.name)));
  }
  return {};
}

}  // namespace tw::store::detail
