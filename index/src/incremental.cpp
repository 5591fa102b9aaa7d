/*
 * Maps each unchanged path to its walk position and to the number of changed paths before it.
 * Then, name by name, it fetches the stored symbols, keeps those of mapped files, orders them by
 * walk position and turns them into seeds carrying that number.
 */
#include "incremental.h"

#include "tw/core/language.h"
#include "tw/core/try.h"
#include "tw/core/types.h"
#include "tw/parser/symbol_table.h"
#include "tw/store/nodes.h"

#include <algorithm>
#include <utility>

namespace tw::index::incremental {

StoredSymbols::StoredSymbols(Database& db, int64_t repo_id, const std::vector<std::string>& paths,
                             const std::unordered_set<std::string_view>& changed)
    : db_(db), repo_id_(repo_id) {
  place_.reserve(paths.size());
  size_t parsed = 0;
  // For paths a, b (changed), c: a gets {0, 0} and c gets {2, 1}; b is parsed anew, so it gets no
  // place and its stored rows are dropped.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (changed.count(paths[i]) != 0) {
      ++parsed;
    } else {
      place_.emplace(paths[i], Place{i, parsed});
    }
  }
}

Result<std::vector<SymbolSeed>, DbError> StoredSymbols::seed_for(
    const std::vector<std::string>& names) {
  std::vector<SymbolSeed> seed;
  std::vector<std::pair<Place, store::nodes::NodeSymbol>> found;
  for (const std::string& name : names) {
    TW_TRY(stored, store::nodes::get_node_symbols(db_, repo_id_, name));
    found.clear();
    for (store::nodes::NodeSymbol& symbol : stored) {
      const auto at = place_.find(symbol.file_path);
      // Rows of files without a place, whether changed or no longer walked, are left out.
      if (at != place_.end()) found.emplace_back(at->second, std::move(symbol));
    }
    // Rows come file by file in writing order: a stable sort by walk position keeps each file's.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.first.position < b.first.position;
    });
    for (auto& [place, symbol] : found) {
      // A stored kind that does not parse is taken as Function.
      const NodeKind kind = parse_node_kind(symbol.kind).value_or(NodeKind::Function);
      const bool member = is_member_symbol(kind, symbol.fqn,
                                           language_from_path(std::string_view(symbol.file_path)));
      seed.push_back({name, std::move(symbol.fqn), place.parsed_before,
                      std::move(symbol.return_type), std::move(symbol.file_path), member});
    }
  }
  return seed;
}

}  // namespace tw::index::incremental
