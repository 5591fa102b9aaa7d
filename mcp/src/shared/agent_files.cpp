/*
 * Joins the search library's file readers with the index's read policy. `agent_repo_files` opens
 * the repository under the configured size bound, with `read_gate` deciding what may be read.
 * `list_dead_code_in` hands those readers to `list_dead_code`, together with a walk of every file
 * the ignore rules keep, which runs only when needed.
 */
#include "shared/agent_files.h"

#include "tw/core/try.h"
#include "tw/index/read_policy.h"
#include "tw/index/walk.h"

#include <optional>
#include <vector>

namespace tw::mcp {
namespace {

// Every file of the repository that the index's ignore rules keep, not only those it parses; none
// when the walk fails.
std::optional<std::vector<search::TextFile>> walked_texts(const std::filesystem::path& root,
                                                          const Config& config) {
  const Result<index::ReadPolicy> policy =
      index::ReadPolicy::open(root, config.ignore_patterns, config.filter_secrets);
  // A policy failure or a walk failure yields no list rather than an error.
  if (!policy) return std::nullopt;
  auto walked = index::walk_repo(root, policy->walk_options());
  if (!walked) return std::nullopt;
  std::vector<search::TextFile> texts;
  texts.reserve(walked->files.size());
  for (index::WalkEntry& entry : walked->files) {
    // Paths are moved out of the walk result, which is dropped when this function returns.
    texts.push_back({std::move(entry.rel_path), std::move(entry.read_path)});
  }
  return texts;
}

}  // namespace

Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root,
                                           const Config& config) {
  return search::RepoFiles::open(root, config.max_file_size, index::read_gate(root, config));
}

Result<search::DeadCode> list_dead_code_in(const std::filesystem::path& root, const Config& config,
                                           const search::DeadCodeRequest& request) {
  TW_TRY(files, agent_repo_files(root, config));
  // The walk is passed as a callback, so it runs only if `list_dead_code` calls it.
  return search::list_dead_code(request, files, [&] { return walked_texts(root, config); });
}

}  // namespace tw::mcp
