// The symbol table's seed for an incremental run: the stored symbols of the files that stay as
// they are, so that a changed file's calls resolve to them as in a full run. Looked up by name,
// only for the names the changed files use, rather than read whole.
#pragma once

#include "tw/parser/parser.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::index::incremental {

class StoredSymbols {
 public:
  /// The files of `paths` (walk order) take part, those of `changed` (the files parsed, in walk
  /// order, the same order) left out; both must outlive this object.
  StoredSymbols(Database& db, int64_t repo_id, const std::vector<std::string>& paths,
                const std::unordered_set<std::string_view>& changed);

  /// For each name in turn, its stored symbols as a seed of every file would list them: file by
  /// file in walk order, each file's in writing order, each placed before the first parsed file
  /// that follows its own in walk order.
  Result<std::vector<SymbolSeed>, DbError> seed_for(const std::vector<std::string>& names);

 private:
  struct Place {
    /// Walk position.
    size_t position = 0;
    /// How many parsed files come before it in walk order.
    size_t parsed_before = 0;
  };

  Database& db_;
  int64_t repo_id_;
  /// Every path that takes part.
  std::unordered_map<std::string_view, Place> place_;
};

}  // namespace tw::index::incremental
