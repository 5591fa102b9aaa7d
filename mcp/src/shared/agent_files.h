// The repository's files as the server's tools and the console's commands read them: the search
// library's reader behind the index's read decision, both of which only this library may join.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/search/repo_files.h"

#include <filesystem>

namespace tw::mcp {

/// The repository's files under the configured size bound, behind `index::read_gate`.
Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root, const Config& config);

}  // namespace tw::mcp
