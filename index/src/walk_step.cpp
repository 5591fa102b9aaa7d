#include "walk_step.h"

#include "tw/core/language.h"
#include "tw/core/log.h"
#include "tw/core/repo_path.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/index/path_filter.h"
#include "tw/index/read_policy.h"
#include "tw/index/repo_root.h"
#include "tw/index/walk.h"

#include "header_folders.h"
#include "run_log.h"

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <vector>

namespace tw::index::run {
namespace {

// A candidate's size and number of hard links, or the errno of the failure to read them.
struct FileMeta {
  uint64_t bytes = 0;
  uint64_t links = 1;
  int error = 0;
};

// The metadata of the files of `candidates` (indexes into `files`), read on the worker pool: one
// metadata read per file, in the order given.
std::vector<FileMeta> metadata_of(const std::vector<WalkEntry>& files,
                                  const std::vector<size_t>& candidates) {
  std::vector<FileMeta> metas(candidates.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, candidates.size()),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        struct stat info {};
                        if (::stat(files[candidates[i]].path.c_str(), &info) != 0) {
                          metas[i].error = errno;
                        } else {
                          metas[i].bytes = static_cast<uint64_t>(info.st_size);
                          metas[i].links = static_cast<uint64_t>(info.st_nlink);
                        }
                      }
                    });
  return metas;
}

// Whether the size limit lets the file through; names and counts it when it does not.
bool passes_size_limit(const WalkEntry& entry, const FileMeta& meta, uint64_t max_file_size,
                       SkipLog& skips) {
  if (max_file_size == 0) return true;
  if (meta.error != 0) {
    log::warn(kTarget, "Metadata error {}: {}", entry.path, os_error_text(meta.error));
    return false;
  }
  if (meta.bytes <= max_file_size) return true;
  skips.skip(fmt::format("Skipping oversized file ({} bytes): {}", meta.bytes, entry.path));
  return false;
}

// A file with other hard links is left out as if it were not there, so that rows stored under
// its name go: its other names may be files the walk refuses. The reads refuse it too, so one
// linked after this check is not read either. Named and counted as skipped.
bool is_single_named(const WalkEntry& entry, const FileMeta& meta, SkipLog& skips) {
  if (meta.links <= 1) return true;
  skips.skip(fmt::format("Skipping hard-linked file ({} links): {}", meta.links, entry.path));
  return false;
}

}  // namespace

std::string full_path(const Found& found, size_t i) {
  return (found.root / found.rel_paths[i]).string();
}

Result<Found> walk_step(const std::filesystem::path& root, const IndexOptions& options,
                        SkipLog& skips) {
  Result<ReadPolicy> policy =
      ReadPolicy::open(root, options.ignore_patterns, options.filter_secrets);
  if (!policy) {
    return fail(unreadable_root(root.native(), policy.error().message));
  }
  TW_TRY(walked, walk_repo(root, policy->walk_options()));
  Found found;
  found.root = walked.root;
  Result<safe_file::Root> dir = safe_file::Root::open(found.root);
  if (!dir) {
    return fail(unreadable_root(found.root.native(), dir.error().message));
  }
  found.access =
      std::make_unique<SourceAccess>(SourceAccess{std::move(*dir), options.max_file_size});
  // Named and counted only where a valid name would have been read: a source file.
  for (const std::string& path : walked.not_utf8) {
    if (language_from_path(std::string_view(path))) {
      skips.skip(fmt::format("Skipping path that is not valid UTF-8: {}", path));
    }
  }
  std::vector<size_t> candidates;
  for (size_t i = 0; i < walked.files.size(); ++i) {
    const WalkEntry& entry = walked.files[i];
    if (!language_from_path(std::string_view(entry.rel_path))) continue;
    // The tools refuse such a path, and its name would add lines or terminal codes to answers.
    if (repo_path::has_control_character(entry.rel_path)) {
      skips.skip(fmt::format("Skipping file whose path {}: {}", repo_path::kControlCharacter,
                             text::visible_controls(entry.path)));
      continue;
    }
    candidates.push_back(i);
  }
  std::vector<FileMeta> metas;
  try {
    metas = metadata_of(walked.files, candidates);
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading file metadata failed: {}", e.what())));
  }
  found.rel_paths.reserve(candidates.size());
  found.read_paths.reserve(candidates.size());
  for (size_t c = 0; c < candidates.size(); ++c) {
    WalkEntry& entry = walked.files[candidates[c]];
    if (!passes_size_limit(entry, metas[c], options.max_file_size, skips)) continue;
    if (!is_single_named(entry, metas[c], skips)) continue;
    if (options.max_files != 0 && found.rel_paths.size() >= options.max_files) {
      skips.skip(
          fmt::format("Skipping file over max_files ({}): {}", options.max_files, entry.path));
      continue;
    }
    found.rel_paths.push_back(std::move(entry.rel_path));
    found.read_paths.push_back(std::move(entry.read_path));
  }
  found.cpp_header_folders = cpp_header_folders(found.rel_paths);
  return found;
}

}  // namespace tw::index::run
