// Reading the node list from the index database: only the columns the table keeps, in the order
// of `Database::get_all_nodes`.
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/search/node_table.h"
#include "tw/store/statement.h"

namespace tw::search {

namespace {

constexpr std::string_view kTarget = "tarn_wick_search::node_table";

// `read_symbol` reads columns by their index in this list, and `load` reads the path (9)
// separately. Rows come sorted by name, so the positions in each file follow name order.
constexpr std::string_view kSelect =
    "SELECT n.fqn, n.name, n.signature, n.start_byte, n.end_byte, n.line_count, n.complexity, "
    "f.language, n.is_exported, f.path, n.kind, n.start_row, n.end_row FROM nodes n JOIN files f "
    "ON f.id = n.file_id "
    "WHERE n.repo_id = ?1 ORDER BY n.fqn";

// As the store's node reader: positions keep their low 32 bits, and the measures that came with
// migrations read as 0 when unreadable.
uint32_t low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }
// A failed read of one of these counts as 0 rather than failing the row.
uint32_t measure(const Result<int64_t, DbError>& value) { return value ? low32(*value) : 0; }

Result<Symbol, DbError> read_symbol(const Statement& row) {
  Symbol symbol;
  TW_TRY(fqn, row.column_text(0));
  TW_TRY(name, row.column_text(1));
  TW_TRY(signature, row.column_text(2));
  // Failures on the byte positions and the other required columns end the whole load.
  TW_TRY(start, row.column_int64(3));
  TW_TRY(end, row.column_int64(4));
  TW_TRY(language, row.column_text_view(7));
  TW_TRY(exported, row.column_int64(8));
  symbol.fqn = std::move(fqn);
  symbol.name = std::move(name);
  symbol.signature = std::move(signature);
  // `low32` keeps the low bits: -1 becomes 4294967295, and 4294967301 (2^32 + 5) becomes 5.
  symbol.start_byte = low32(start);
  symbol.end_byte = low32(end);
  symbol.line_count = measure(row.column_int64(5));
  symbol.complexity = measure(row.column_int64(6));
  // An unrecognised language leaves the symbol's default value and only logs a warning.
  if (auto known = parse_language(language)) {
    symbol.language = *known;
  } else {
    log::warn(kTarget, "Unknown language in DB, defaulting to TypeScript: {}", language);
  }
  symbol.is_exported = exported != 0;
  TW_TRY(kind, row.column_text_view(10));
  // An unknown kind likewise keeps the default and logs a warning.
  if (auto known = parse_node_kind(kind)) {
    symbol.kind = *known;
  } else {
    log::warn(kTarget, "Unknown node kind in DB, defaulting to Function: {}", kind);
  }
  TW_TRY(start_row, row.column_int64(11));
  TW_TRY(end_row, row.column_int64(12));
  symbol.start_row = low32(start_row);
  symbol.end_row = low32(end_row);
  return symbol;
}

}  // namespace

Result<NodeTable, DbError> NodeTable::load(Database& db, int64_t repo_id) {
  TW_TRY(stmt, db.prepare(kSelect));
  // Binds the repo id to `?1` in `kSelect`.
  stmt.bind_int64(1, repo_id);
  NodeTable table;
  while (true) {
    // `step` yields false once the rows run out. An error returns from `load`, and no partial
    // table is returned.
    TW_TRY(more, stmt.step());
    if (!more) break;
    TW_TRY(symbol, read_symbol(stmt));
    TW_TRY(path, stmt.column_text_view(9));
    table.add(std::move(symbol), path);
  }
  // `index` runs only once every row has been added.
  table.index();
  return table;
}

}  // namespace tw::search
