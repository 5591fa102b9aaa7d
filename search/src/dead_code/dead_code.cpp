#include "tw/search/dead_code.h"

#include "tw/graph/traversal.h"

#include <limits>
#include <optional>
#include <tbb/parallel_invoke.h>

namespace tw::search {
namespace {

// The texts whose words count: every walked file, or the files that hold symbols, read behind
// the gate, when there is no walk or it fails.
std::vector<TextFile> texts_to_scan(const DeadCodeRequest& request, const WalkTexts& walk) {
  if (walk) {
    if (auto walked = walk()) return std::move(*walked);
  }
  std::vector<TextFile> texts;
  for (std::string_view path : request.symbols.file_paths()) {
    texts.push_back({std::string(path), std::string()});
  }
  return texts;
}

// Every candidate of the graph: a symbol whose name another text holds is set apart as unsure,
// so the longest of the rest come first whatever their number.
std::vector<const Symbol*> all_candidates(const CodeGraph& graph, const DeadCodeRequest& request) {
  return traversal::find_dead_code(graph, request.exclude_exported, request.exclude_tests,
                                   request.symbols, std::numeric_limits<uint64_t>::max());
}

// The two lists of `candidates`, the one whose `unsure` says so set apart.
template <class Unsure>
DeadCode split(const std::vector<const Symbol*>& candidates, Unsure unsure, uint64_t limit) {
  DeadCode listing;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const bool apart = unsure(i);
    std::vector<const Symbol*>& list = apart ? listing.unsure : listing.dead;
    if (list.size() < limit) list.push_back(candidates[i]);
    if (apart) {
      ++listing.unsure_total;
    } else {
      ++listing.dead_total;
      listing.dead_total_lines += traversal::dead_code_lines(*candidates[i]);
    }
  }
  return listing;
}

// With the graph at hand: it is searched while the repository is walked, and the candidates'
// names are looked for.
DeadCode listed_with_graph(const DeadCodeRequest& request, const RepoFiles& files,
                           const WalkTexts& walk) {
  std::vector<const Symbol*> candidates;
  std::vector<TextFile> texts;
  tbb::parallel_invoke([&] { candidates = all_candidates(*request.graph, request); },
                       [&] { texts = texts_to_scan(request, walk); });
  const std::vector<bool> named = named_elsewhere(candidates, texts, files);
  return split(
      candidates, [&](size_t i) { return named[i]; }, request.limit);
}

// Without it: the graph is built while the names of every symbol that could be listed are looked
// for, which costs more names but no wait.
DeadCode listed_while_building(const DeadCodeRequest& request, const RepoFiles& files,
                               const WalkTexts& walk) {
  const std::vector<const Symbol*> possible = traversal::possible_dead_code(
      request.symbols, request.exclude_exported, request.exclude_tests);
  std::optional<CodeGraph> graph;
  std::vector<bool> named;
  tbb::parallel_invoke([&] { graph.emplace(request.symbols.build()); },
                       [&] {
                         const std::vector<TextFile> texts = texts_to_scan(request, walk);
                         named = named_elsewhere(possible, texts, files);
                       });
  // Each possible symbol's mark, by its place in the table.
  const Symbol* first = request.symbols.symbols().data();
  std::vector<uint8_t> unsure(request.symbols.symbols().size(), 0);
  for (size_t i = 0; i < possible.size(); ++i) {
    if (named[i]) unsure[static_cast<size_t>(possible[i] - first)] = 1;
  }
  const std::vector<const Symbol*> candidates = all_candidates(*graph, request);
  return split(
      candidates, [&](size_t i) { return unsure[static_cast<size_t>(candidates[i] - first)] != 0; },
      request.limit);
}

}  // namespace

DeadCode list_dead_code(const DeadCodeRequest& request, const RepoFiles& files,
                        const WalkTexts& walk) {
  if (request.graph != nullptr) return listed_with_graph(request, files, walk);
  return listed_while_building(request, files, walk);
}

}  // namespace tw::search
