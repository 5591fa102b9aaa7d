#include "glob_prefilter.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace tw::index::gitignore {
namespace {

// Long enough that thousands of numbered patterns land under distinct grams.
constexpr size_t kGramBytes = 7;

uint64_t gram_key(std::string_view gram) {
  uint64_t key = static_cast<uint64_t>(gram.size()) << 56;
  for (size_t i = 0; i < gram.size(); ++i) {
    key |= static_cast<uint64_t>(static_cast<unsigned char>(gram[i])) << (8 * i);
  }
  return key;
}

// The runs of literal bytes of a pattern: each must stand whole inside any text it matches,
// since a segment matches one path component and "*" or "?" never crosses a literal.
std::vector<std::string> literal_runs(const Pattern& pattern) {
  std::vector<std::string> runs;
  for (const GlobSegment& segment : pattern.segments) {
    std::string run;
    for (const GlobToken& token : segment.tokens) {
      if (token.kind == GlobToken::Kind::Literal) {
        run += static_cast<char>(token.byte);
        continue;
      }
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
    }
    if (!run.empty()) runs.push_back(std::move(run));
  }
  return runs;
}

// The gram to file the pattern under: the longest gram length its runs allow, and of those the
// one whose list is shortest so far (the first on ties), so that similar patterns spread out.
std::optional<uint64_t> choose_gram(const Pattern& pattern, const GramMap& map) {
  const std::vector<std::string> runs = literal_runs(pattern);
  size_t width = 0;
  for (const std::string& run : runs) width = std::max(width, std::min(run.size(), kGramBytes));
  if (width == 0) return std::nullopt;
  std::optional<uint64_t> best;
  size_t best_size = 0;
  for (const std::string& run : runs) {
    for (size_t at = 0; at + width <= run.size(); ++at) {
      const uint64_t key = gram_key(std::string_view(run).substr(at, width));
      const auto found = map.grams.find(key);
      const size_t size = found == map.grams.end() ? 0 : found->second.size();
      if (!best || size < best_size) {
        best = key;
        best_size = size;
      }
    }
  }
  return best;
}

void collect(const GramMap& map, std::string_view text, std::vector<uint32_t>& out) {
  if (map.grams.empty()) return;
  for (size_t at = 0; at < text.size(); ++at) {
    for (size_t width = 1; width <= kGramBytes && at + width <= text.size(); ++width) {
      if (!map.widths.test(width)) continue;
      const auto found = map.grams.find(gram_key(text.substr(at, width)));
      if (found != map.grams.end()) {
        out.insert(out.end(), found->second.begin(), found->second.end());
      }
    }
  }
}

}  // namespace

Prefilter build_prefilter(const std::vector<Pattern>& patterns) {
  Prefilter prefilter;
  for (size_t i = 0; i < patterns.size(); ++i) {
    auto& map = patterns[i].anchored ? prefilter.by_path_gram : prefilter.by_name_gram;
    const std::optional<uint64_t> gram = choose_gram(patterns[i], map);
    if (gram) {
      map.grams[*gram].push_back(static_cast<uint32_t>(i));
      map.widths.set(*gram >> 56);
    } else {
      prefilter.always.push_back(static_cast<uint32_t>(i));
    }
  }
  return prefilter;
}

void candidates(const Prefilter& prefilter, std::string_view rel_path, std::string_view name,
                std::vector<uint32_t>& out) {
  out.assign(prefilter.always.begin(), prefilter.always.end());
  collect(prefilter.by_name_gram, name, out);
  collect(prefilter.by_path_gram, rel_path, out);
  std::sort(out.begin(), out.end(), std::greater<>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace tw::index::gitignore
