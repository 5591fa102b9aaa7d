#include "db/schema_check.h"

#include "tw/core/check.h"
#include "tw/core/try.h"

#include "db/connection.h"
#include "db/held_folder.h"
#include "db/schema.h"
#include "db/sqlite_util.h"

#include <algorithm>
#include <fmt/format.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::detail {
namespace {

// One row of sqlite_master. Equality compares all three fields, so an object with a known type and
// name but other SQL is not equal to the reference one.
struct SchemaObject {
  std::string type;
  std::string name;
  std::string sql;  // runs of white space as one space
  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// White space runs as one space, so that a file written with other line breaks or indentation
// still matches.
std::string squeeze_space(std::string_view sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    // A leading run never adds a space because out is still empty, and a trailing run adds none
    // because a space is only written before the next character; for example "  CREATE\n  TABLE t
    // " gives "CREATE TABLE t".
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Ordering by type, then name, gives equal schemas the same order. A null sql column, as on
// SQLite's constraint indexes, becomes an empty string, which is_constraint_index relies on.
Result<std::vector<SchemaObject>, DbError> read_schema(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT type, name, sql FROM sqlite_master "
                              "ORDER BY type, name",
                              -1, &raw, nullptr);
  // Taking ownership before testing rc finalizes the statement on every return path.
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  std::vector<SchemaObject> objects;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    auto text = [&](int column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
      return std::string(value != nullptr ? value : "");
    };
    objects.push_back({text(0), text(1), squeeze_space(text(2))});
  }
  // The loop stops on any code other than SQLITE_ROW. Only SQLITE_DONE means every row was read; a
  // busy or damaged file is returned as an engine error.
  if (rc != SQLITE_DONE) return fail(engine_error(db, rc));
  return objects;
}

// The objects of a database made by `batch` in memory.
std::vector<SchemaObject> objects_made_by(std::initializer_list<const char*> batches) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
  ConnPtr conn(raw);
  // Each batch runs only while the open and the earlier batches succeeded. Any failure aborts
  // through TW_CHECK instead of being returned.
  bool made = raw != nullptr;
  for (const char* batch : batches) made = made && exec_batch(raw, batch);
  TW_CHECK(made, "the schema could not be created in memory");
  auto objects = read_schema(raw);
  TW_CHECK(objects.has_value(), "the schema of a database in memory could not be read");
  return std::move(objects).value();
}

// The objects of a fresh database of the kind, as this program creates them; for the index also
// the full-text triggers of files written before the name words, which their open migrates.
std::vector<SchemaObject> build_reference(SchemaKind kind) {
  if (kind == SchemaKind::Memory) return objects_made_by({schema::kMemorySchemaBatch});
  std::vector<SchemaObject> objects =
      objects_made_by({schema::kIndexSchemaBatch, schema::kEdgePathIndex});
  // A second database adds the older full-text triggers, and every trigger it holds is appended,
  // so a file carrying either form of triggers matches. Triggers that repeat the first build's are
  // harmless to the std::find lookup.
  for (SchemaObject& object : objects_made_by({schema::kIndexSchemaBatch, schema::kEdgePathIndex,
                                               schema::kNodesTextBeforeNameWords})) {
    if (object.type == "trigger") objects.push_back(std::move(object));
  }
  return objects;
}

// Both references are built on the first call, whatever the kind asked for. Function-local static
// initialization runs once, even when callers are concurrent.
const std::vector<SchemaObject>& reference(SchemaKind kind) {
  static const std::vector<SchemaObject> kIndex = build_reference(SchemaKind::Index);
  static const std::vector<SchemaObject> kMemory = build_reference(SchemaKind::Memory);
  return kind == SchemaKind::Index ? kIndex : kMemory;
}

bool is_reference_table(const std::string& name, SchemaKind kind) {
  const std::vector<SchemaObject>& objects = reference(kind);
  // Any name starting with sqlite_ counts as ours, so SQLite's internal tables never make a file
  // foreign. The full-text tables' own tables pass because the reference lists them as tables.
  return name.rfind("sqlite_", 0) == 0 ||
         std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& object) {
           return object.type == "table" && object.name == name;
         });
}

// An index SQLite made for a UNIQUE or PRIMARY KEY constraint of one of the tables (no SQL).
bool is_constraint_index(const SchemaObject& object) {
  // All three tests must hold: SQLite gives these indexes no SQL and a generated name.
  return object.type == "index" && object.sql.empty() &&
         object.name.rfind("sqlite_autoindex_", 0) == 0;
}

// The columns of `table` in `db`, by name; none when the table does not exist.
Result<std::vector<ColumnShape>, DbError> read_columns(sqlite3* db, const std::string& table) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(
      db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1) ORDER BY name", -1, &raw,
      nullptr);
  StmtPtr statement(raw);
  if (rc != SQLITE_OK) return fail(engine_error(db, rc));
  // SQLITE_TRANSIENT makes SQLite copy the name.
  sqlite3_bind_text(raw, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<ColumnShape> columns;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    auto text = [&](int column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
      return std::string(value != nullptr ? value : "");
    };
    columns.push_back({text(0), text(1), sqlite3_column_int(raw, 2) != 0});
  }
  if (rc != SQLITE_DONE) return fail(engine_error(db, rc));
  return columns;
}

// The tables a virtual table keeps its data in are named after it.
bool is_ordinary_table(const SchemaObject& object, const std::vector<SchemaObject>& objects) {
  // Virtual tables are excluded, and so is any table named after a virtual table plus an
  // underscore; for example t_data is excluded when t is a virtual table.
  if (object.type != "table" || object.sql.rfind("CREATE VIRTUAL TABLE", 0) == 0) return false;
  return std::none_of(objects.begin(), objects.end(), [&](const SchemaObject& other) {
    return other.sql.rfind("CREATE VIRTUAL TABLE", 0) == 0 &&
           object.name.rfind(other.name + "_", 0) == 0;
  });
}

std::vector<TableShape> build_reference_tables(SchemaKind kind) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
  ConnPtr conn(raw);
  bool made = raw != nullptr;
  // Only the main schema batch runs here; just the columns of its tables are read.
  if (kind == SchemaKind::Memory) {
    made = made && exec_batch(raw, schema::kMemorySchemaBatch);
  } else {
    made = made && exec_batch(raw, schema::kIndexSchemaBatch);
  }
  TW_CHECK(made, "the schema could not be created in memory");
  std::vector<TableShape> tables;
  // Table names come from the cached reference, columns from this fresh database. A failed column
  // read aborts through TW_CHECK.
  const std::vector<SchemaObject>& objects = reference(kind);
  for (const SchemaObject& object : objects) {
    if (!is_ordinary_table(object, objects)) continue;
    auto columns = read_columns(raw, object.name);
    TW_CHECK(columns.has_value(), "the columns of a table in memory could not be read");
    tables.push_back({object.name, std::move(columns).value()});
  }
  return tables;
}

std::string join(const std::vector<std::string>& items) {
  std::string joined;
  // The separator goes before every item except the first; {a, b} gives "a, b", and an empty list
  // gives "".
  for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
  return joined;
}

}  // namespace

const std::vector<TableShape>& reference_tables(SchemaKind kind) {
  static const std::vector<TableShape> kIndex = build_reference_tables(SchemaKind::Index);
  static const std::vector<TableShape> kMemory = build_reference_tables(SchemaKind::Memory);
  return kind == SchemaKind::Index ? kIndex : kMemory;
}

Result<void, DbError> refuse_partial_schema(sqlite3* db, const std::filesystem::path& path,
                                            SchemaKind kind) {
  TW_TRY(objects, read_schema(db));
  std::vector<std::string> missing;
  const std::vector<TableShape>& tables = reference_tables(kind);
  for (const TableShape& table : tables) {
    const bool present = std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& o) {
      return o.type == "table" && o.name == table.name;
    });
    if (!present) missing.push_back(table.name);
  }
  // None missing is a complete schema, and all missing is a new file. With 5 reference tables, 0
  // or 5 missing pass, while 2 missing fail with SQLITE_CORRUPT.
  if (missing.empty() || missing.size() == tables.size()) return {};
  return fail(DbError::sqlite(SQLITE_CORRUPT, fmt::format("{} lacks tables of this program's ({})",
                                                          shown(path), join(missing))));
}

Result<void, DbError> refuse_changed_columns(sqlite3* db, const std::filesystem::path& path,
                                             SchemaKind kind) {
  std::vector<std::string> changed;
  for (const TableShape& table : reference_tables(kind)) {
    // A missing table reads as an empty column list, which differs from any reference table that
    // has columns, so it is reported as changed.
    TW_TRY(columns, read_columns(db, table.name));
    // Both lists are sorted by name, so the comparison goes position by position over name,
    // declared type and NOT NULL.
    if (columns != table.columns) changed.push_back(table.name);
  }
  if (changed.empty()) return {};
  return fail(DbError::sqlite(SQLITE_CORRUPT,
                              fmt::format("{} has tables whose columns are not this program's ({})",
                                          shown(path), join(changed))));
}

Result<void, DbError> refuse_foreign_tables(sqlite3* db, const std::filesystem::path& path,
                                            SchemaKind kind) {
  TW_TRY(objects, read_schema(db));
  std::vector<std::string> foreign;
  for (const SchemaObject& object : objects) {
    if (object.type == "table" && !is_reference_table(object.name, kind)) {
      foreign.push_back(object.name);
    }
  }
  if (foreign.empty()) return {};
  // Unlike the other checks, this is a plain text error, not an engine code.
  return fail(DbError::text(
      fmt::format("{} is a database of another program (tables {}); it was left unchanged",
                  shown(path), join(foreign))));
}

Result<void, DbError> refuse_foreign_objects(sqlite3* db, const std::filesystem::path& path,
                                             SchemaKind kind) {
  TW_TRY(objects, read_schema(db));
  const std::vector<SchemaObject>& ours = reference(kind);
  std::vector<std::string> foreign;
  for (const SchemaObject& object : objects) {
    // Tables are left to the table and column checks, and constraint indexes have no SQL to
    // compare.
    if (object.type == "table" || is_constraint_index(object)) continue;
    // Whole-object equality, so a trigger, view or index of a known name but with other SQL is
    // still reported.
    if (std::find(ours.begin(), ours.end(), object) != ours.end()) continue;
    foreign.push_back(object.type + " " + object.name);
  }
  if (foreign.empty()) return {};
  return fail(DbError::foreign_objects(
      fmt::format("{} holds objects this program did not make ({})", shown(path), join(foreign))));
}

}  // namespace tw::store::detail
