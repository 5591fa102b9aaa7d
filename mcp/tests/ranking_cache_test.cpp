// The kept rankings: bounded in entries and in the bytes of a query.
#include "tw/mcp/ranking_cache.h"

#include <gtest/gtest.h>

namespace tw::mcp {
namespace {

std::vector<ranking::ScoredNode> ranking_of(std::string_view fqn) {
  return {{FQN(std::string(fqn)), 1.0, 1.0, 0.0, 0.0}};
}

TEST(RankingCache, KeepsByRequestWithinItsBounds) {
  RankingCache cache;
  cache.keep({"alpha", Intent::Debug, 20}, ranking_of("a::alpha"));
  ASSERT_NE(cache.find({"alpha", Intent::Debug, 20}), nullptr);
  EXPECT_EQ(*cache.find({"alpha", Intent::Debug, 20}), ranking_of("a::alpha"));
  // Another intent or limit is another request.
  EXPECT_EQ(cache.find({"alpha", Intent::Modify, 20}), nullptr);
  EXPECT_EQ(cache.find({"alpha", Intent::Debug, 30}), nullptr);

  // A pasted log's query is searched each time.
  const std::string log(16 * 1024 + 1, 'x');
  cache.keep({log, Intent::Debug, 20}, ranking_of("a::alpha"));
  EXPECT_EQ(cache.find({log, Intent::Debug, 20}), nullptr);
  cache.keep({log.substr(1), Intent::Debug, 20}, ranking_of("a::alpha"));
  EXPECT_NE(cache.find({log.substr(1), Intent::Debug, 20}), nullptr);

  // A full cache starts again.
  for (int i = 0; cache.size() < 64; ++i) {
    cache.keep({"q" + std::to_string(i), Intent::Explore, 20}, ranking_of("a::alpha"));
  }
  cache.keep({"one more", Intent::Explore, 20}, ranking_of("a::alpha"));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.find({"one more", Intent::Explore, 20}), nullptr);

  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace tw::mcp
