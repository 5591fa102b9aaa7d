#include "incremental.h"

namespace tw::index::incremental {

SymbolsByFile group_by_file(std::vector<NodeSymbol> symbols) {
  SymbolsByFile by_file;
  for (NodeSymbol& s : symbols) {
    by_file[s.file_path].push_back({std::move(s.name), std::move(s.fqn)});
  }
  return by_file;
}

std::vector<SymbolSeed> seed_in_order(const std::vector<std::string>& paths,
                                      const SymbolsByFile& stored,
                                      const std::unordered_set<std::string_view>& changed) {
  std::vector<SymbolSeed> seed;
  for (const std::string& path : paths) {
    if (changed.count(path) != 0) continue;
    const auto it = stored.find(path);
    if (it == stored.end()) continue;
    seed.insert(seed.end(), it->second.begin(), it->second.end());
  }
  return seed;
}

}  // namespace tw::index::incremental
