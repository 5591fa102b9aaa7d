#include "tw/mcp/ranking_cache.h"

namespace tw::mcp {
namespace {

constexpr size_t kMaxRankings = 64;
// A pasted log can make a query of megabytes: such a query is searched each time.
constexpr size_t kMaxQueryBytes = 16 * 1024;

}  // namespace

const std::vector<ranking::ScoredNode>* RankingCache::find(const RankingKey& key) const {
  const auto kept = kept_.find(key);
  return kept == kept_.end() ? nullptr : &kept->second;
}

void RankingCache::keep(RankingKey key, std::vector<ranking::ScoredNode> ranking) {
  if (key.query.size() > kMaxQueryBytes) return;
  if (kept_.size() >= kMaxRankings) kept_.clear();
  kept_.insert_or_assign(std::move(key), std::move(ranking));
}

void RankingCache::clear() { kept_.clear(); }

}  // namespace tw::mcp
