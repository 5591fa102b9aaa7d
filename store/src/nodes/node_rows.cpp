/*
 * Reads node and edge rows into views whose texts point into the statement's current row, then
 * copies them into owned CodeNode and CodeEdge values before the next step can invalidate them. A
 * column layout gives each field's index, and a negative index marks a column the query did not
 * select, read as empty, absent or zero. Stored kind and language texts that do not parse are
 * logged as a warning on every such row and replaced by a fixed default.
 */
#include "nodes/node_rows.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/rows.h"

#include "log_targets.h"

namespace tw::store::nodes {

namespace {

constexpr std::string_view kNodesTarget = log_targets::store::kNodes;
constexpr std::string_view kEdgesTarget = log_targets::store::kEdges;

// Positions and counts are written from unsigned 32-bit values and read back as the low 32 bits.
uint32_t low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// A measure that came with a migration: 0 when unreadable (or not selected).
uint32_t measure(const Statement& row, int column) {
  // Read errors are swallowed here, so an unreadable measure also becomes 0.
  if (column < 0) return 0;
  const auto value = row.column_int64(column);
  return value ? low32(*value) : 0;
}

Result<std::string_view, DbError> text_if(const Statement& row, int column) {
  // An unselected text column reads as an empty view, not an error.
  if (column < 0) return std::string_view();
  return row.column_text_view(column);
}

Result<std::optional<std::string_view>, DbError> optional_text_if(const Statement& row,
                                                                  int column) {
  if (column < 0) return std::optional<std::string_view>();
  return optional_text_view(row, column);
}

}  // namespace

Result<std::optional<std::string_view>, DbError> optional_text_view(const Statement& row,
                                                                    int column) {
  // NULL is checked by column type, so a NULL column and an empty text stay distinct.
  if (row.column_type(column) == ColumnType::Null) return std::optional<std::string_view>();
  TW_TRY(text, row.column_text_view(column));
  return std::optional<std::string_view>(text);
}

Result<NodeView, DbError> read_node_view(const Statement& row, const NodeColumns& columns) {
  NodeView view;
  TW_TRY(kind, text_if(row, columns.kind));
  TW_TRY(language, text_if(row, columns.language));
  TW_TRY(parent_fqn, optional_text_if(row, columns.parent_fqn));
  TW_TRY(params_json, optional_text_if(row, columns.params_json));
  // id and is_exported have no negative-index guard, so every layout must select them.
  TW_TRY(id, row.column_int64(columns.id));
  if (columns.file_id >= 0) {
    TW_TRY(file_id, row.column_int64(columns.file_id));
    view.file_id = file_id;
  }
  TW_TRY(fqn, text_if(row, columns.fqn));
  TW_TRY(name, text_if(row, columns.name));
  TW_TRY(file_path, text_if(row, columns.file_path));
  // Six consecutive columns from first_position fill the span fields in kSpanColumns order, each
  // cut to its low 32 bits.
  for (int i = 0; i < 6; ++i) {
    TW_TRY(position, row.column_int64(columns.first_position + i));
    view.span.*kSpanColumns[i] = low32(position);
  }
  TW_TRY(signature, text_if(row, columns.signature));
  TW_TRY(docstring, optional_text_if(row, columns.docstring));
  TW_TRY(body_hash, text_if(row, columns.body_hash));
  TW_TRY(is_exported, row.column_int64(columns.is_exported));
  TW_TRY(return_type, optional_text_if(row, columns.return_type));
  // Only layer tolerates a read error: a failed read leaves it empty instead of failing the row.
  auto layer = optional_text_if(row, columns.layer);

  view.id = id;
  view.fqn = fqn;
  view.kind = kind;
  view.name = name;
  view.signature = signature;
  view.docstring = docstring;
  view.body_hash = body_hash;
  view.parent_fqn = parent_fqn;
  view.is_exported = is_exported != 0;
  view.return_type = return_type;
  view.params_json = params_json;
  view.file_path = file_path;
  view.language = language;
  view.line_count = measure(row, columns.line_count);
  view.complexity = measure(row, columns.complexity);
  view.layer = layer ? *layer : std::nullopt;
  return view;
}

namespace {

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

Result<CodeNode, DbError> row_to_code_node(const Statement& row) {
  TW_TRY(view, read_node_view(row, kListLayout));
  CodeNode node;
  node.kind = rows::stored_node_kind(view.kind, kNodesTarget);
  node.language = rows::stored_language(view.language, kNodesTarget);
  node.id = view.id;
  node.fqn = FQN(std::string(view.fqn));
  node.name = std::string(view.name);
  node.file_path = std::string(view.file_path);
  node.signature = std::string(view.signature);
  node.docstring = owned(view.docstring);
  node.body_hash = std::string(view.body_hash);
  node.span = view.span;
  node.parent_fqn = owned(view.parent_fqn);
  node.is_exported = view.is_exported;
  node.return_type = owned(view.return_type);
  // Nodes without stored parameter JSON get an empty parameter list.
  node.params = view.params_json ? params_from_json(*view.params_json) : std::vector<Parameter>{};
  node.line_count = view.line_count;
  node.complexity = view.complexity;
  node.layer = owned(view.layer);
  return node;
}

Result<EdgeView, DbError> read_edge_view(const Statement& row, const EdgeColumns& columns) {
  EdgeView view;
  TW_TRY(source, row.column_text_view(columns.source));
  TW_TRY(target, row.column_text_view(columns.target));
  TW_TRY(kind, row.column_text_view(columns.kind));
  // The layout decides whether a NULL path is allowed or read as plain text.
  if (columns.path_may_be_null) {
    TW_TRY(file_path, optional_text_view(row, columns.file_path));
    view.file_path = file_path;
  } else {
    TW_TRY(file_path, row.column_text_view(columns.file_path));
    view.file_path = file_path;
  }
  if (columns.id >= 0) {
    TW_TRY(id, row.column_int64(columns.id));
    view.id = id;
  }
  // Each position is read on its own as optional, so individual NULLs survive into the view.
  if (columns.first_position >= 0) {
    for (int i = 0; i < 6; ++i) {
      TW_TRY(position, row.column_optional_int64(columns.first_position + i));
      view.positions[i] = position;
    }
  }
  view.source = source;
  view.target = target;
  view.kind = kind;
  return view;
}

Result<CodeEdge, DbError> row_to_code_edge(const Statement& row) {
  // Columns 0 to 3 then the positions from 4 match the select lists of get_all_edges and
  // get_edges_by_file_path.
  TW_TRY(view,
         read_edge_view(
             row, {.source = 0, .target = 1, .kind = 2, .file_path = 3, .first_position = 4}));
  CodeEdge edge;
  edge.kind = rows::stored_edge_kind(view.kind, kEdgesTarget);
  edge.source = FQN(std::string(view.source));
  edge.target = FQN(std::string(view.target));
  // A NULL path becomes an empty string.
  edge.file_path = std::string(view.file_path.value_or(std::string_view()));
  // The span exists exactly when both byte offsets do; missing rows and columns read as 0.
  const auto& positions = view.positions;
  // E.g. positions 10, 20 and four NULLs give span 10, 20, 0, 0, 0, 0, while a NULL start byte
  // gives no span at all.
  if (positions[0] && positions[1]) {
    edge.span = Span{low32(*positions[0]),
                     low32(*positions[1]),
                     low32(positions[2].value_or(0)),
                     low32(positions[3].value_or(0)),
                     low32(positions[4].value_or(0)),
                     low32(positions[5].value_or(0))};
  }
  return edge;
}

}  // namespace tw::store::nodes

namespace tw::store::rows {

NodeKind stored_node_kind(std::string_view text, std::string_view log_target) {
  // An unparsed kind is logged with its text and read as Function.
  if (auto kind = parse_node_kind(text)) return *kind;
  log::emit(log::Level::Warn, log_target, "Unknown node kind in DB, defaulting to Function",
            {{"kind", std::string(text)}});
  return NodeKind::Function;
}

EdgeKind stored_edge_kind(std::string_view text, std::string_view log_target) {
  // An unparsed edge kind is logged and read as Calls.
  if (auto kind = parse_edge_kind(text)) return *kind;
  log::emit(log::Level::Warn, log_target, "Unknown edge kind in DB, defaulting to Calls",
            {{"kind", std::string(text)}});
  return EdgeKind::Calls;
}

Language stored_language(std::string_view text, std::string_view log_target) {
  // An unparsed language is logged under the caller's target and read as TypeScript.
  if (auto language = parse_language(text)) return *language;
  log::emit(log::Level::Warn, log_target, "Unknown language in DB, defaulting to TypeScript",
            {{"lang", std::string(text)}});
  return Language::TypeScript;
}

}  // namespace tw::store::rows
