#include "dead_code.h"

#include "tw/core/try.h"
#include "tw/graph/traversal.h"
#include "tw/index/read_policy.h"
#include "tw/index/walk.h"
#include "tw/search/mentions.h"

#include "shared/agent_files.h"

#include <limits>
#include <optional>
#include <tbb/parallel_invoke.h>

namespace tw::mcp {
namespace {

// Every file of the repository that the index's ignore rules keep, not only those it parses: a
// name used from assembly, a template or a build script is used all the same. None when the walk
// fails.
std::optional<std::vector<search::TextFile>> walked_files(const std::filesystem::path& root,
                                                          const Config& config) {
  const Result<index::ReadPolicy> policy =
      index::ReadPolicy::open(root, config.ignore_patterns, config.filter_secrets);
  if (!policy) return std::nullopt;
  auto walked = index::walk_repo(root, policy->walk_options());
  if (!walked) return std::nullopt;
  std::vector<search::TextFile> texts;
  texts.reserve(walked->files.size());
  for (index::WalkEntry& entry : walked->files) {
    texts.push_back({std::move(entry.rel_path), std::move(entry.read_path)});
  }
  return texts;
}

// The texts whose words count: every walked file, or the files that hold symbols, read behind
// the gate, when the walk fails.
std::vector<search::TextFile> texts_to_scan(const DeadCodeRequest& request) {
  if (auto walked = walked_files(request.root, request.config)) return std::move(*walked);
  std::vector<search::TextFile> texts;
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
    std::vector<const Symbol*>& list = unsure(i) ? listing.unsure : listing.dead;
    if (list.size() < limit) list.push_back(candidates[i]);
  }
  return listing;
}

// With the graph at hand: it is searched while the repository is walked, and the candidates'
// names are looked for.
DeadCode listed_with_graph(const DeadCodeRequest& request, const search::RepoFiles& files) {
  std::vector<const Symbol*> candidates;
  std::vector<search::TextFile> texts;
  tbb::parallel_invoke([&] { candidates = all_candidates(*request.graph, request); },
                       [&] { texts = texts_to_scan(request); });
  const std::vector<bool> named = search::named_elsewhere(candidates, texts, files);
  return split(
      candidates, [&](size_t i) { return named[i]; }, request.limit);
}

// Without it: the graph is built while the names of every symbol that could be listed are looked
// for, which costs more names but no wait.
DeadCode listed_while_building(const DeadCodeRequest& request, const search::RepoFiles& files) {
  const std::vector<const Symbol*> possible = traversal::possible_dead_code(
      request.symbols, request.exclude_exported, request.exclude_tests);
  std::optional<CodeGraph> graph;
  std::vector<bool> named;
  tbb::parallel_invoke([&] { graph.emplace(request.symbols.build()); },
                       [&] {
                         const std::vector<search::TextFile> texts = texts_to_scan(request);
                         named = search::named_elsewhere(possible, texts, files);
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

Result<DeadCode> list_dead_code(const DeadCodeRequest& request) {
  // Only what the index itself may read is looked into.
  TW_TRY(files, agent_repo_files(request.root, request.config));
  if (request.graph != nullptr) return listed_with_graph(request, files);
  return listed_while_building(request, files);
}

}  // namespace tw::mcp
