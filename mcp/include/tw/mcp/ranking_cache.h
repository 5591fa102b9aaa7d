// The rankings of the context tools' searches, kept until the next index run: a search reads only
// the index and the graph, so the same request ranks the same symbols until an index run changes
// either. Bounded in entries and in the bytes of the queries it keeps. Owned by the server and
// used on its thread only.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/ranking.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw::mcp {

/// What a context tool's search ranks by: the full-text query, the intent and the limit (the
/// path hints come from the configuration, which does not change while serving).
struct RankingKey {
  std::string query;
  Intent intent = Intent::Explore;
  uint64_t limit = 0;
  friend auto operator<=>(const RankingKey&, const RankingKey&) = default;
};

class RankingCache {
 public:
  /// The ranking kept for `key`, or null.
  const std::vector<ranking::ScoredNode>* find(const RankingKey& key) const;
  /// Keeps a ranking; a query over the byte bound is not kept, and a full cache is emptied first.
  void keep(RankingKey key, std::vector<ranking::ScoredNode> ranking);
  /// Forgets every ranking: called when an index run may have changed the index or the graph.
  void clear();
  size_t size() const { return kept_.size(); }

 private:
  std::map<RankingKey, std::vector<ranking::ScoredNode>> kept_;
};

}  // namespace tw::mcp
