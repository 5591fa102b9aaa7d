#include "tw/search/capsule.h"

#include "tw/core/text.h"
#include "tw/core/tokens.h"
#include "tw/parser/skeleton.h"
#include "tw/search/budget.h"

#include <algorithm>
#include <tbb/parallel_for.h>
#include <unordered_set>

namespace tw::capsule {

namespace {

constexpr size_t kPivotCount = 5;
// Entries whose files are read (and skeletons made) together on the pool: the first batch, which
// doubles while the tier goes on, up to the largest.
constexpr size_t kFirstBatch = 32;
constexpr size_t kLargestBatch = 1024;

// One tier's rule: the role, the detail of its skeletons (none: the span itself) and its budget.
struct Tier {
  std::string_view role;
  std::optional<SkeletonDetail> detail;
  uint64_t budget;
};

// The cached source of a node: its span of the cached text, or its signature when the file is
// unreadable or empty.
std::string cached_source(const Symbol& node, const SourceCache& cache) {
  const auto it = cache.find(std::string(node.file_path));
  if (it == cache.end() || it->second.empty()) return std::string(node.signature);
  return std::string(
      checked_span(node.span.start_byte, node.span.end_byte, it->second).value_or(it->second));
}

// Reads the files of `batch` that the cache lacks, in parallel, and stores them.
void read_missing(std::span<const Symbol* const> batch, const search::RepoFiles& files,
                  SourceCache& cache) {
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> wanted;
  for (const Symbol* node : batch) {
    if (!cache.contains(std::string(node->file_path)) && wanted.insert(node->file_path).second) {
      paths.emplace_back(node->file_path);
    }
  }
  std::vector<std::string> texts(paths.size());
  tbb::parallel_for(size_t{0}, paths.size(),
                    [&](size_t i) { texts[i] = files.read_or_empty(paths[i]); });
  for (size_t i = 0; i < paths.size(); ++i) cache.emplace(std::move(paths[i]), std::move(texts[i]));
}

CapsuleEntry make_entry(const Symbol& node, std::string content, std::string_view role) {
  CapsuleEntry entry;
  entry.fqn = std::string(node.fqn);
  entry.file_path = std::string(node.file_path);
  entry.tokens = estimate_tokens(content);
  entry.content = std::move(content);
  entry.role = std::string(role);
  entry.complexity = node.complexity;
  entry.line_count = node.line_count;
  return entry;
}

// Adds `entry` when its cost fits what is left of the tier's budget. Its content alone costs
// its own tokens: one larger than the room is not rendered to be measured.
bool admit(CapsuleEntry entry, const Tier& tier, std::vector<CapsuleEntry>& entries,
           uint64_t& used) {
  if (entry.tokens > tier.budget - used) return false;
  const uint64_t cost = entry_cost(entry, entries.empty());
  if (cost > tier.budget - used) return false;
  used += cost;
  entries.push_back(std::move(entry));
  return true;
}

// The pivots in ranking order while the tier's budget lasts. A pivot whose source does not fit
// comes as its standard skeleton, and when even that does not fit, as its signature line; the
// first one's signature line may take the whole working budget, so that it is never left out.
std::vector<CapsuleEntry> fill_pivots(const std::vector<const Symbol*>& pivots, const Tier& tier,
                                      uint64_t working, const search::RepoFiles& files,
                                      SourceCache& cache, uint64_t& used) {
  read_missing(pivots, files, cache);
  std::vector<CapsuleEntry> entries;
  for (const Symbol* node : pivots) {
    if (used >= tier.budget) break;
    std::string source = cached_source(*node, cache);
    if (admit(make_entry(*node, source, tier.role), tier, entries, used)) continue;
    std::string skeleton = skeleton::symbol_skeleton(source, node->language,
                                                     SkeletonDetail::Standard, node->signature);
    std::string line(text::trim(text::first_line(node->signature)));
    if (line.empty()) line = text::trim(text::first_line(skeleton));
    if (skeleton != source &&
        admit(make_entry(*node, std::move(skeleton), tier.role), tier, entries, used)) {
      continue;
    }
    if (line.empty()) continue;
    const Tier line_tier{tier.role, tier.detail, entries.empty() ? working : tier.budget};
    admit(make_entry(*node, std::move(line), tier.role), line_tier, entries, used);
  }
  return entries;
}

// The members of `batch` whose entry fits in `room` tokens when its content is empty: an entry
// costs at least that much whatever its content, so the others would be skipped.
std::vector<const Symbol*> may_fit(std::span<const Symbol* const> batch, std::string_view role,
                                   uint64_t room) {
  std::vector<const Symbol*> fitting;
  for (const Symbol* member : batch) {
    if (entry_cost(make_entry(*member, std::string(), role), false) <= room) {
      fitting.push_back(member);
    }
  }
  return fitting;
}

// Admits the members in order while the tier's budget lasts: a member that would overflow is
// skipped, and the tier ends once the budget is reached. A member whose skeleton is empty is
// left out. Files are read a batch at a time, only as far as the tier gets, and only for the
// members that can still fit.
std::vector<CapsuleEntry> fill_tier(const std::vector<const Symbol*>& members, const Tier& tier,
                                    const search::RepoFiles& files, SourceCache& cache,
                                    uint64_t& used) {
  std::vector<CapsuleEntry> entries;
  size_t size = kFirstBatch;
  for (size_t first = 0; first < members.size() && used < tier.budget;) {
    const size_t count = std::min(size, members.size() - first);
    const std::vector<const Symbol*> batch =
        may_fit({members.data() + first, count}, tier.role, tier.budget - used);
    first += count;
    size = std::min(size * 2, kLargestBatch);
    read_missing(batch, files, cache);
    std::vector<std::string> contents(batch.size());
    tbb::parallel_for(size_t{0}, batch.size(), [&](size_t i) {
      contents[i] = skeleton::symbol_skeleton(cached_source(*batch[i], cache), batch[i]->language,
                                              *tier.detail, batch[i]->signature);
    });
    for (size_t i = 0; i < batch.size() && used < tier.budget; ++i) {
      if (contents[i].empty()) continue;
      admit(make_entry(*batch[i], std::move(contents[i]), tier.role), tier, entries, used);
    }
  }
  return entries;
}

// The members that have a node, by complexity, highest first (ties in gathered order).
std::vector<const Symbol*> by_complexity(const std::vector<std::string>& fqns,
                                         const SymbolTable& symbols) {
  std::vector<const Symbol*> members;
  for (const std::string& fqn : fqns) {
    if (const Symbol* node = symbols.find(fqn)) members.push_back(node);
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const Symbol* a, const Symbol* b) { return a->complexity > b->complexity; });
  return members;
}

// The span of the file's text, or the signature when the file cannot be read.
std::string span_or_signature(const search::RepoFiles& files, std::string_view path, uint32_t start,
                              uint32_t end, std::string_view signature) {
  auto text = files.read_text(path);
  if (!text) return std::string(signature);
  return std::string(checked_span(start, end, *text).value_or(*text));
}

}  // namespace

std::optional<std::string_view> checked_span(uint32_t start, uint32_t end, std::string_view text) {
  if (start > end || end > text.size() || text::floor_char_boundary(text, start) != start ||
      text::floor_char_boundary(text, end) != end) {
    return std::nullopt;
  }
  return text.substr(start, end - start);
}

std::string_view node_span(const Symbol& node, std::string_view text) {
  return checked_span(node.span.start_byte, node.span.end_byte, text).value_or(text);
}

std::string_view node_span(const CodeNode& node, std::string_view text) {
  return checked_span(node.span.start_byte, node.span.end_byte, text).value_or(text);
}

std::string read_node_source(const Symbol& node, const search::RepoFiles& files) {
  return span_or_signature(files, node.file_path, node.span.start_byte, node.span.end_byte,
                           node.signature);
}

ContextCapsule build_capsule(std::span<const ranking::ScoredNode> ranked,
                             const SymbolTable& symbols, const CodeGraph& graph, uint64_t budget,
                             const search::RepoFiles& files) {
  SourceCache cache;
  return build_capsule_cached(ranked, symbols, graph, budget, files, cache);
}

ContextCapsule build_capsule_cached(std::span<const ranking::ScoredNode> ranked,
                                    const SymbolTable& symbols, const CodeGraph& graph,
                                    uint64_t budget, const search::RepoFiles& files,
                                    SourceCache& cache) {
  const uint64_t working = search::budget_share(budget, 0.95);
  const Tier pivot_tier{"pivot", std::nullopt, search::budget_share(working, 0.55)};

  std::vector<std::string> pivots;
  std::unordered_set<std::string> pivot_set;
  for (size_t i = 0; i < ranked.size() && i < kPivotCount; ++i) {
    pivots.push_back(ranked[i].fqn.text);
    pivot_set.insert(ranked[i].fqn.text);
  }
  std::vector<std::string> adjacent;
  std::unordered_set<std::string> adjacent_set;
  for (const std::string& pivot : pivots) {
    for (FQN& next : graph.neighbors(pivot)) {
      if (pivot_set.contains(next.text) || !adjacent_set.insert(next.text).second) continue;
      adjacent.push_back(std::move(next.text));
    }
  }
  std::vector<std::string> supporting;
  std::unordered_set<std::string> supporting_set;
  for (const std::string& member : adjacent) {
    for (FQN& next : graph.neighbors(member)) {
      if (pivot_set.contains(next.text) || adjacent_set.contains(next.text) ||
          !supporting_set.insert(next.text).second) {
        continue;
      }
      supporting.push_back(std::move(next.text));
    }
  }

  std::vector<const Symbol*> pivot_nodes;
  for (const std::string& pivot : pivots) {
    if (const Symbol* node = symbols.find(pivot)) pivot_nodes.push_back(node);
  }
  ContextCapsule capsule;
  capsule.budget = budget;
  uint64_t pivot_used = 0;
  uint64_t adjacent_used = 0;
  uint64_t supporting_used = 0;
  capsule.pivots = fill_pivots(pivot_nodes, pivot_tier, working, files, cache, pivot_used);
  // The later tiers keep their shares, less what a first pivot took beyond its own.
  const Tier adjacent_tier{"adjacent", SkeletonDetail::Standard,
                           std::min(search::budget_share(working, 0.30), working - pivot_used)};
  capsule.adjacent =
      fill_tier(by_complexity(adjacent, symbols), adjacent_tier, files, cache, adjacent_used);
  const Tier supporting_tier{
      "supporting", SkeletonDetail::Minimal,
      std::min(search::budget_share(working, 0.15), working - pivot_used - adjacent_used)};
  capsule.supporting =
      fill_tier(by_complexity(supporting, symbols), supporting_tier, files, cache, supporting_used);
  capsule.total_tokens = pivot_used + adjacent_used + supporting_used;
  return capsule;
}

std::vector<std::string> ContextCapsule::all_fqns() const {
  std::vector<std::string> fqns;
  for (const auto* tier : {&pivots, &adjacent, &supporting}) {
    for (const CapsuleEntry& entry : *tier) fqns.push_back(entry.fqn);
  }
  return fqns;
}

}  // namespace tw::capsule
