#include "tw/mcp/ranking_cache.h"

#include "tw/mcp/bounds.h"

namespace tw::mcp {
namespace {

constexpr size_t kMaxRankings = 64;

}  // namespace

const std::vector<ranking::ScoredNode>* RankingCache::find(const RankingKey& key) const {
  const auto kept = kept_.find(key);
  return kept == kept_.end() ? nullptr : &kept->second;
}

void RankingCache::keep(RankingKey key, std::vector<ranking::ScoredNode> ranking) {
  // A pasted log can make a query of megabytes: one over the bound of a searched text is searched
  // each time.
  if (key.query.size() > bounds::kMaxQueryBytes) return;
  if (kept_.size() >= kMaxRankings) kept_.clear();
  kept_.insert_or_assign(std::move(key), std::move(ranking));
}

void RankingCache::clear() { kept_.clear(); }

}  // namespace tw::mcp
