// The symbol table's seed for an incremental run: the stored symbols of the files that stay as
// they are, so that a changed file's calls resolve to them as in a full run.
#pragma once

#include "tw/parser/parser.h"
#include "tw/store/db.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::index::incremental {

/// Stored symbols per file path, in the order the store gives them.
using SymbolsByFile = std::unordered_map<std::string, std::vector<SymbolSeed>>;

SymbolsByFile group_by_file(std::vector<NodeSymbol> symbols);

/// The stored symbols of `paths` (walk order), those of the `changed` paths left out.
std::vector<SymbolSeed> seed_in_order(const std::vector<std::string>& paths,
                                      const SymbolsByFile& stored,
                                      const std::unordered_set<std::string_view>& changed);

}  // namespace tw::index::incremental
