// What an incremental run must parse besides the changed files, so that it leaves the same rows
// as a full run: the stored symbols that seed the symbol table in walk order, and the unchanged
// files whose stored edges refer to a symbol that appeared, vanished or moved.
#pragma once

#include "tw/core/result.h"
#include "tw/parser/parser.h"
#include "tw/store/db.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::index::incremental {

/// Stored symbols per file path, in the order the store gives them.
using SymbolsByFile = std::unordered_map<std::string, std::vector<SymbolSeed>>;

SymbolsByFile group_by_file(std::vector<NodeSymbol> symbols);

/// The symbols of the given nodes, in order.
std::vector<SymbolSeed> symbols_of(const std::vector<CodeNode>& nodes);

/// The symbols of `paths` (walk order), each file's from `replaced` when it holds the path, else
/// from `stored`.
std::vector<SymbolSeed> seed_in_order(const std::vector<std::string>& paths,
                                      const SymbolsByFile& stored, const SymbolsByFile& replaced);

/// A hash that takes any text, so that a set of strings is searched without building one.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

/// Names and qualified names whose definitions differ between the stored and the new state.
struct Affected {
  TextSet names;
  TextSet fqns;
  bool empty() const { return names.empty() && fqns.empty(); }
};

/// Collects the symbols of every file whose list of symbols changed (`fresh` holds the new lists
/// of the parsed files; a file missing from it vanished).
void add_changes(const std::string& path, const SymbolsByFile& stored, const SymbolsByFile& fresh,
                 Affected& affected);

/// Whether an edge target refers to an affected symbol: the target is or begins with an affected
/// qualified name, or one of its "::" parts is an affected name.
bool refers_to(std::string_view target, const Affected& affected);

/// Paths of the files whose stored edges refer to an affected symbol (one query over the edges).
Result<std::unordered_set<std::string>, DbError> dependent_files(Database& db, int64_t repo_id,
                                                                 const Affected& affected);

}  // namespace tw::index::incremental
