#include "walk_step.h"

#include "tw/core/language.h"
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/index/path_filter.h"
#include "tw/index/read_policy.h"
#include "tw/index/walk.h"

#include "run_log.h"

#include <cerrno>
#include <sys/stat.h>

namespace tw::index::run {
namespace {

// Whether the size limit lets the file through; counts it when it does not.
bool passes_size_limit(const WalkEntry& entry, uint64_t max_file_size, IndexStats& stats) {
  if (max_file_size == 0) return true;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) != 0) {
    log::warn(kTarget, "Metadata error {}: {}", entry.path, os_error_text(errno));
    return false;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size <= max_file_size) return true;
  log::debug(kTarget, "Skipping oversized file ({} bytes): {}", size, entry.path);
  ++stats.files_skipped;
  return false;
}

}  // namespace

std::string full_path(const Found& found, size_t i) {
  return (found.root / found.rel_paths[i]).string();
}

Result<Found> walk_step(const std::filesystem::path& root, const IndexOptions& options,
                        IndexStats& stats) {
  Result<ReadPolicy> policy =
      ReadPolicy::open(root, options.ignore_patterns, options.filter_secrets);
  if (!policy) {
    return fail(Error::index(
        fmt::format("Cannot read repository root {}: {}", root.string(), policy.error().message)));
  }
  TW_TRY(walked, walk_repo(root, policy->walk_options()));
  Found found;
  found.root = walked.root;
  Result<safe_file::Root> dir = safe_file::Root::open(found.root);
  if (!dir) {
    return fail(Error::index(fmt::format("Cannot read repository root {}: {}", found.root.string(),
                                         dir.error().message)));
  }
  found.access =
      std::make_unique<SourceAccess>(SourceAccess{std::move(*dir), options.max_file_size});
  found.rel_paths.reserve(walked.files.size());
  found.read_paths.reserve(walked.files.size());
  for (WalkEntry& entry : walked.files) {
    if (!language_from_path(std::string_view(entry.rel_path))) continue;
    if (!passes_size_limit(entry, options.max_file_size, stats)) continue;
    if (options.max_files != 0 && found.rel_paths.size() >= options.max_files) {
      ++stats.files_skipped;
      continue;
    }
    found.rel_paths.push_back(std::move(entry.rel_path));
    found.read_paths.push_back(std::move(entry.read_path));
  }
  return found;
}

}  // namespace tw::index::run
