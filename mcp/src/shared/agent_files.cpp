#include "shared/agent_files.h"

#include "tw/index/read_policy.h"

namespace tw::mcp {

Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root,
                                           const Config& config) {
  return search::RepoFiles::open(root, config.max_file_size, index::read_gate(root, config));
}

}  // namespace tw::mcp
