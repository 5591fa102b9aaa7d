#include "nodes/node_rows.h"

#include "tw/core/log.h"
#include "tw/core/try.h"

namespace tw::store::nodes {

namespace {

constexpr std::string_view kNodesTarget = "tarn_wick_store::nodes";
constexpr std::string_view kEdgesTarget = "tarn_wick_store::edges";

// Positions and counts are written from unsigned 32-bit values and read back as the low 32 bits.
uint32_t low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

}  // namespace

NodeKind stored_node_kind(std::string_view text) {
  if (auto kind = parse_node_kind(text)) return *kind;
  log::emit(log::Level::Warn, kNodesTarget, "Unknown node kind in DB, defaulting to Function",
            {{"kind", std::string(text)}});
  return NodeKind::Function;
}

Result<CodeNode, DbError> row_to_code_node(const Statement& row) {
  TW_TRY(kind_text, row.column_text(2));
  TW_TRY(language_text, row.column_text(18));
  TW_TRY(parent_fqn, row.column_optional_text(13));
  TW_TRY(params_json, row.column_optional_text(16));
  TW_TRY(id, row.column_int64(0));
  TW_TRY(fqn, row.column_text(1));

  CodeNode node;
  node.kind = stored_node_kind(kind_text);

  TW_TRY(name, row.column_text(3));
  TW_TRY(file_path, row.column_text(17));
  int64_t positions[6] = {};
  for (int i = 0; i < 6; ++i) {
    TW_TRY(position, row.column_int64(7 + i));
    positions[i] = position;
  }
  TW_TRY(signature, row.column_text(4));
  TW_TRY(docstring, row.column_optional_text(5));
  TW_TRY(body_hash, row.column_text(6));

  if (auto language = parse_language(language_text)) {
    node.language = *language;
  } else {
    log::emit(log::Level::Warn, kNodesTarget, "Unknown language in DB, defaulting to TypeScript",
              {{"lang", language_text}});
    node.language = Language::TypeScript;
  }

  TW_TRY(is_exported, row.column_int64(14));
  TW_TRY(return_type, row.column_optional_text(15));
  // line_count, complexity and layer came with migrations: an unreadable value gives the default.
  auto line_count = row.column_int64(19);
  auto complexity = row.column_int64(20);
  auto layer = row.column_optional_text(21);

  node.id = id;
  node.fqn = FQN(std::move(fqn));
  node.name = std::move(name);
  node.file_path = std::move(file_path);
  node.signature = std::move(signature);
  node.docstring = std::move(docstring);
  node.body_hash = std::move(body_hash);
  node.start_byte = low32(positions[0]);
  node.end_byte = low32(positions[1]);
  node.start_row = low32(positions[2]);
  node.start_col = low32(positions[3]);
  node.end_row = low32(positions[4]);
  node.end_col = low32(positions[5]);
  node.parent_fqn = std::move(parent_fqn);
  node.is_exported = is_exported != 0;
  node.return_type = std::move(return_type);
  node.params = params_json ? params_from_json(*params_json) : std::vector<Parameter>{};
  node.line_count = line_count ? low32(*line_count) : 0;
  node.complexity = complexity ? low32(*complexity) : 0;
  node.layer = layer ? std::move(layer).value() : std::nullopt;
  return node;
}

Result<CodeEdge, DbError> row_to_code_edge(const Statement& row) {
  TW_TRY(source, row.column_text(0));
  TW_TRY(target, row.column_text(1));
  TW_TRY(kind_text, row.column_text(2));
  TW_TRY(file_path, row.column_text(3));
  std::optional<int64_t> positions[6];
  for (int i = 0; i < 6; ++i) {
    TW_TRY(position, row.column_optional_int64(4 + i));
    positions[i] = position;
  }

  CodeEdge edge;
  if (auto kind = parse_edge_kind(kind_text)) {
    edge.kind = *kind;
  } else {
    log::emit(log::Level::Warn, kEdgesTarget, "Unknown edge kind in DB, defaulting to Calls",
              {{"kind", kind_text}});
    edge.kind = EdgeKind::Calls;
  }
  edge.source = FQN(std::move(source));
  edge.target = FQN(std::move(target));
  edge.file_path = std::move(file_path);
  // The span exists exactly when both byte offsets do; missing rows and columns read as 0.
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
