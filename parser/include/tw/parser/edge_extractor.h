// Edge extraction: the call, heritage (inherits, implements) and import edges of one parsed file,
// in walk pre-order, with targets resolved through the file's imports and the run's symbol table.
// Never fails, never logs; safe on any thread with its own tree (the table is read, then the
// file's imports are added to it).
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/symbol_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSTree;

namespace tw::edge_extractor {

/// The file's edges in pre-order. Afterwards the file's imports are registered in `symbols`, so
/// they serve plain-name resolution in files extracted later (this one's calls see its imports
/// through the file's own import map).
std::vector<CodeEdge> extract_edges(const TSTree* tree, std::string_view content,
                                    std::string_view path, std::string_view stem, Language language,
                                    ParseSymbolTable& symbols);

/// The target a call of `name` keeps when it can reach none of the symbols of that name: the
/// global name "::" `name`, which resolves to no symbol but lets a later run find the call again.
std::string untied_call_target(std::string_view name);

/// The text between the first quote (either kind) and the next quote of either kind; none
/// without two quotes.
std::optional<std::string> extract_module_from_import(std::string_view text);

/// `scope` "::" `name`, or `stem` "::" `name` without a scope.
std::string make_fqn(std::string_view stem, const std::optional<std::string>& scope,
                     std::string_view name);

}  // namespace tw::edge_extractor
