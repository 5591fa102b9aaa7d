// Private: one stored node row as the symbol table reads it (the select lists and the reader).
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"
#include "tw/store/error.h"
#include "tw/store/statement.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tw::symbol_row {

/// Every node of a repository (?1) by FQN.
std::string_view select_of_repo();
/// The nodes of one file (?1 its row id).
std::string_view select_of_file();

/// The few kind and language texts of a read, each parsed once.
struct KindCache {
  std::vector<std::pair<std::string, NodeKind>> kinds;
  std::vector<std::pair<std::string, Language>> languages;
};

/// A row's symbol, its texts views into the statement's current row (valid until the next step),
/// and its parameters; `params` of the symbol is left empty.
struct Row {
  Symbol symbol;
  std::vector<Parameter> params;
};
Result<Row, DbError> read(const Statement& row, KindCache& kinds);

/// A text column, or the empty text for NULL.
Result<std::string_view, DbError> text_or_empty(const Statement& row, int column);

}  // namespace tw::symbol_row
