#include "dead_code.h"

#include "tw/core/try.h"
#include "tw/graph/traversal.h"
#include "tw/index/read_policy.h"
#include "tw/index/walk.h"
#include "tw/search/mentions.h"

#include "server/agent_path.h"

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

}  // namespace

Result<DeadCode> list_dead_code(const DeadCodeRequest& request) {
  // Only what the index itself may read is looked into.
  TW_TRY(files, agent_repo_files(request.root, request.config));

  // Every candidate: a symbol whose name another text holds is set apart as unsure, so the
  // longest of the rest come first whatever their number. The graph is searched while the
  // repository is walked.
  std::vector<const Symbol*> candidates;
  std::optional<std::vector<search::TextFile>> texts;
  tbb::parallel_invoke(
      [&] {
        candidates = traversal::find_dead_code(request.graph, request.exclude_exported,
                                               request.exclude_tests, request.symbols,
                                               std::numeric_limits<uint64_t>::max());
      },
      [&] { texts = walked_files(request.root, request.config); });
  if (!texts) {
    // The files that hold symbols, read behind the gate.
    texts.emplace();
    for (std::string_view path : request.symbols.file_paths()) {
      texts->push_back({std::string(path), std::string()});
    }
  }
  const std::vector<bool> named = search::named_elsewhere(candidates, *texts, files);
  DeadCode listing;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::vector<const Symbol*>& list = named[i] ? listing.unsure : listing.dead;
    if (list.size() < request.limit) list.push_back(candidates[i]);
  }
  return listing;
}

}  // namespace tw::mcp
