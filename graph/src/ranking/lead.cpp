// A ranking led by the symbols a request names.
#include "tw/graph/ranking.h"

#include <algorithm>
#include <iterator>

namespace tw::ranking {

std::vector<ScoredNode> led_by(std::vector<ScoredNode> ranked,
                               std::span<const std::string> leading) {
  if (leading.empty()) return ranked;
  double top = 0.0;
  for (const ScoredNode& scored : ranked) top = std::max(top, scored.score);
  // Entries named in `leading` are dropped here and re-added in front, whether or not they were
  // ranked.
  std::erase_if(ranked, [&leading](const ScoredNode& scored) {
    return std::find(leading.begin(), leading.end(), scored.fqn.text) != leading.end();
  });
  std::vector<ScoredNode> led;
  for (size_t i = 0; i < leading.size(); ++i) {
    ScoredNode scored;
    scored.fqn = FQN(leading[i]);
    // Scores sit above the old top in request order: top 0.8 and three names give 3.8, 2.8 and
    // 1.8.
    scored.score = top + static_cast<double>(leading.size() - i);
    led.push_back(std::move(scored));
  }
  led.insert(led.end(), std::make_move_iterator(ranked.begin()),
             std::make_move_iterator(ranked.end()));
  return led;
}

}  // namespace tw::ranking
