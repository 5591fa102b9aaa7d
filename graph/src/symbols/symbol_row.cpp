/*
 * Reads rows of the nodes table into Symbol values. Both SELECT texts share one column list, and
 * read() takes each column by position, so its indexes must follow that list. Text columns come
 * back as views from the statement. Stored parameters are JSON: read_params tries a strict parse
 * that yields views into the JSON text and falls back to the store's full parser, whose results it
 * keeps in `owned`. Kind texts are parsed through a small cache carried from row to row.
 */
#include "symbols/symbol_row.h"

#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/store/params_json.h"

#include <string>

namespace tw::symbol_row {
namespace {

// This column order fixes read()'s indexes 0 to 19.
#define TW_SYMBOL_COLUMNS                                                                     \
  "SELECT n.id, n.file_id, n.fqn, n.kind, n.name, n.signature, n.docstring, n.body_hash, "    \
  "n.start_byte, n.end_byte, n.start_row, n.start_col, n.end_row, n.end_col, n.is_exported, " \
  "n.return_type, n.params_json, n.line_count, n.complexity, n.layer "

// No WHERE clause: every node in the store.
constexpr std::string_view kOfRepo = TW_SYMBOL_COLUMNS "FROM nodes n ";
// ?1 is bound to the file's id.
constexpr std::string_view kOfFile = TW_SYMBOL_COLUMNS "FROM nodes n WHERE n.file_id = ?1";

#undef TW_SYMBOL_COLUMNS

// Positions and counts are written from unsigned 32-bit values and read back as the low 32 bits.
uint32_t low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// The measures that came with migrations read as 0 when unreadable.
uint32_t measure(const Statement& row, int column) {
  // A failed read gives 0 rather than an error.
  const auto value = row.column_int64(column);
  return value ? low32(*value) : 0;
}

Result<std::optional<std::string_view>, DbError> optional_text(const Statement& row, int column) {
  // NULL becomes an empty optional; any other read failure is returned as the error.
  if (row.column_type(column) == ColumnType::Null) return std::optional<std::string_view>();
  TW_TRY(text, row.column_text_view(column));
  return std::optional<std::string_view>(text);
}

// A linear search over the few texts already seen before the store's parser is asked.
NodeKind kind_of(std::string_view text, KindCache& cache) {
  for (const auto& [seen, kind] : cache.kinds) {
    if (seen == text) return kind;
  }
  const NodeKind kind = store::nodes::stored_node_kind(text);
  // A damaged index with many odd texts is parsed per row.
  if (cache.kinds.size() < 32) cache.kinds.emplace_back(text, kind);
  return kind;
}

}  // namespace

namespace {

// A JSON string without escapes, control characters or bytes above ASCII at `pos`, as a view.
std::optional<std::string_view> plain_string(std::string_view json, size_t& pos) {
  // pos must sit on the opening quote.
  if (pos >= json.size() || json[pos] != '"') return std::nullopt;
  const size_t start = ++pos;
  for (; pos < json.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(json[pos]);
    // Returns the text between the quotes and leaves pos past the closing one: for "ab" at 0 it
    // returns ab with pos 4.
    if (byte == '"') return json.substr(start, pos++ - start);
    // Any escape, control byte or non-ASCII byte rejects the whole list, which is then handed to
    // the full parser.
    if (byte == '\\' || byte < 0x20 || byte >= 0x80) return std::nullopt;
  }
  return std::nullopt;
}

bool literal(std::string_view json, size_t& pos, std::string_view word) {
  // substr clamps at the end, so a word running past the text fails.
  if (json.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

// A plain string or null.
bool optional_member(std::string_view json, size_t& pos, std::optional<std::string_view>& value) {
  // On null, value keeps what it held, the caller's empty optional.
  if (literal(json, pos, "null")) return true;
  value = plain_string(json, pos);
  return value.has_value();
}

// The text exactly as the store writes it, with plain strings only.
bool read_plain_params(std::string_view json, std::vector<SymbolParam>& out) {
  size_t pos = 0;
  // No whitespace is accepted anywhere: only the compact form matches.
  if (!literal(json, pos, "[")) return false;
  while (pos < json.size() && json[pos] != ']') {
    // A comma is required only between objects, not before the first.
    if (!out.empty() && !literal(json, pos, ",")) return false;
    SymbolParam param;
    if (!literal(json, pos, "{\"name\":")) return false;
    const auto name = plain_string(json, pos);
    if (!name) return false;
    param.name = *name;
    if (!literal(json, pos, ",\"type_annotation\":") ||
        !optional_member(json, pos, param.type_annotation) ||
        !literal(json, pos, ",\"default_value\":") ||
        !optional_member(json, pos, param.default_value) || !literal(json, pos, "}")) {
      return false;
    }
    out.push_back(param);
  }
  // Text after the closing bracket fails the parse.
  return literal(json, pos, "]") && pos == json.size();
}

}  // namespace

void read_params(std::string_view json, std::vector<SymbolParam>& out,
                 std::vector<Parameter>& owned) {
  // Both are cleared, so out views either json or owned, never a mix.
  out.clear();
  owned.clear();
  if (read_plain_params(json, out)) return;
  // Entries from the failed strict parse are dropped.
  out.clear();
  // Escapes, other characters or another shape: the store's own reader decides.
  owned = store::nodes::params_from_json(json);
  for (const Parameter& param : owned) {
    SymbolParam view;
    view.name = param.name;
    if (param.type_annotation) view.type_annotation = *param.type_annotation;
    if (param.default_value) view.default_value = *param.default_value;
    out.push_back(view);
  }
}

std::string_view select_of_repo() { return kOfRepo; }
std::string_view select_of_file() { return kOfFile; }

Result<std::string_view, DbError> text_or_empty(const Statement& row, int column) {
  // NULL reads as an empty view rather than an error.
  if (row.column_type(column) == ColumnType::Null) return std::string_view();
  return row.column_text_view(column);
}

Result<Row, DbError> read(const Statement& row, KindCache& kinds) {
  Row out;
  Symbol& symbol = out.symbol;
  // Each TW_TRY returns the first failing column's error at once.
  TW_TRY(id, row.column_int64(0));
  TW_TRY(file_id, row.column_int64(1));
  TW_TRY(fqn, row.column_text_view(2));
  TW_TRY(kind, row.column_text_view(3));
  TW_TRY(name, row.column_text_view(4));
  TW_TRY(signature, row.column_text_view(5));
  TW_TRY(docstring, optional_text(row, 6));
  TW_TRY(body_hash, row.column_text_view(7));
  // Columns 8 to 13 hold start byte, end byte, start row, start col, end row and end col, in that
  // order.
  int64_t positions[6] = {};
  for (int i = 0; i < 6; ++i) {
    TW_TRY(position, row.column_int64(8 + i));
    positions[i] = position;
  }
  TW_TRY(exported, row.column_int64(14));
  TW_TRY(return_type, optional_text(row, 15));
  TW_TRY(params_json, optional_text(row, 16));
  // Not TW_TRY: a failed read of the layer gives no layer rather than an error.
  auto layer = optional_text(row, 19);
  symbol.id = id;
  symbol.file_id = file_id;
  symbol.fqn = fqn;
  symbol.kind = kind_of(kind, kinds);
  symbol.name = name;
  symbol.signature = signature;
  symbol.has_docstring = docstring.has_value();
  symbol.docstring_words =
      docstring ? low32(static_cast<int64_t>(text::count_words(*docstring))) : 0;
  symbol.body_hash = body_hash;
  symbol.start_byte = low32(positions[0]);
  symbol.end_byte = low32(positions[1]);
  symbol.start_row = low32(positions[2]);
  symbol.start_col = low32(positions[3]);
  symbol.end_row = low32(positions[4]);
  symbol.end_col = low32(positions[5]);
  symbol.is_exported = exported != 0;
  symbol.return_type = return_type;
  // Columns 17 and 18 read through measure, so failures give 0.
  symbol.line_count = measure(row, 17);
  symbol.complexity = measure(row, 18);
  symbol.layer = layer ? *layer : std::nullopt;
  // Kept raw; read_params parses it.
  out.params_json = params_json;
  return out;
}

}  // namespace tw::symbol_row
