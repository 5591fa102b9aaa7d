// The repository's files as the server's tools and the console's commands read them: the search
// library's readers behind the index's read decision and walk, which only this library may join.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/search/dead_code.h"
#include "tw/search/repo_files.h"

#include <filesystem>

namespace tw::mcp {

/// The repository's files under the configured size bound, behind `index::read_gate`.
Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root, const Config& config);

/// The dead-code listing of the repository at `root` (`search::list_dead_code`): every file that
/// the index's walk under `config` keeps is scanned, and only what the index itself may read is
/// looked into. Fails only when the root cannot be opened for reading.
Result<search::DeadCode> list_dead_code_in(const std::filesystem::path& root, const Config& config,
                                           const search::DeadCodeRequest& request);

}  // namespace tw::mcp
