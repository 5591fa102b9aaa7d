// Private: one stored node row as the symbol table reads it (the select lists and the reader).
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"
#include "tw/store/error.h"
#include "tw/store/statement.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::symbol_row {

/// The select list and table of the nodes, for a reader that adds its hint and "WHERE n.repo_id =
/// ?1" (the rows come in no defined order).
std::string_view select_of_repo();
/// The nodes of one file (?1 its row id).
std::string_view select_of_file();

/// The few kind texts of a read, each parsed once.
struct KindCache {
  std::vector<std::pair<std::string, NodeKind>> kinds;
};

/// A row's symbol, its texts views into the statement's current row (valid until the next step),
/// and its parameters; `params`, `file_path` and `language` of the symbol are left empty: they
/// come with the file.
struct Row {
  Symbol symbol;
  std::optional<std::string_view> params_json;
};
Result<Row, DbError> read(const Statement& row, KindCache& kinds);

/// The parameters of a params_json text as views into it, or into `owned` when the text needed
/// more than plain strings; any text that is not such a list gives none (as the store reads it).
void read_params(std::string_view json, std::vector<SymbolParam>& out,
                 std::vector<Parameter>& owned);

/// A text column, or the empty text for NULL.
Result<std::string_view, DbError> text_or_empty(const Statement& row, int column);

}  // namespace tw::symbol_row
