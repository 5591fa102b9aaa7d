#include "read_step.h"

#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/index/hasher.h"

#include "run_log.h"

#include <exception>
#include <optional>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tw::index::run {
namespace {

// A file read on a worker, or the warning to log in its place: workers log nothing, so that the
// warnings of a run come in walk order, whichever worker read which file first.
struct ReadOne {
  std::optional<FileToIndex> file;
  std::string warning;
  /// Left out by a rule rather than for a failure: the warning names it and the reason.
  bool skipped = false;
};

ReadOne unread(const Found& found, size_t i, std::string_view what, std::string_view why) {
  return {std::nullopt, fmt::format("{} {}: {}", what, full_path(found, i), why)};
}

ReadOne hash_failed(const Found& found, size_t i, const Error& error) {
  return unread(found, i, "Hash error", cause(error).value_or(to_string(error)));
}

ReadOne not_utf8(const Found& found, size_t i) {
  return unread(found, i, "Read error", "stream did not contain valid UTF-8");
}

ReadOne minified(const Found& found, size_t i, uint64_t longest_line) {
  return {std::nullopt, minified_skip(full_path(found, i), longest_line), true};
}

// The file's bytes and hash from one read.
ReadOne read_one(const Found& found, size_t i) {
  const std::string& rel_path = found.rel_paths[i];
  const std::optional<Language> language = language_from_path(std::string_view(rel_path));
  if (!language) return {};
  Result<hasher::FileContent> read =
      hasher::read_and_hash(found.access->root, found.read_paths[i], found.access->max_bytes);
  if (!read) return hash_failed(found, i, read.error());
  if (!text::is_valid_utf8(read->bytes)) return not_utf8(found, i);
  if (read->longest_line > kMaxLineBytes) return minified(found, i, read->longest_line);
  // Lines are counted only for the files that are written.
  const auto byte_size = static_cast<uint64_t>(read->bytes.size());
  return {FileToIndex{rel_path, std::move(read->bytes), std::move(read->hash), *language, byte_size,
                      0, i},
          {}};
}

// The file's hash from one read, with its bytes only when they came in one piece (`whole`): a
// large file is not held while it is hashed. Its lines are measured as `lines` asks.
ReadOne digest_one(const Found& found, size_t i, hasher::Lines lines, bool& whole) {
  const std::string& rel_path = found.rel_paths[i];
  const std::optional<Language> language = language_from_path(std::string_view(rel_path));
  if (!language) return {};
  Result<hasher::FileDigest> digest =
      hasher::digest_file(found.access->root, found.read_paths[i], found.access->max_bytes, lines);
  if (!digest) return hash_failed(found, i, digest.error());
  if (!digest->valid_utf8) return not_utf8(found, i);
  if (digest->longest_line > kMaxLineBytes) return minified(found, i, digest->longest_line);
  whole = digest->bytes.has_value();
  return {FileToIndex{rel_path, std::move(digest->bytes).value_or(std::string()),
                      std::move(digest->hash), *language, digest->byte_size, 0, i},
          {}};
}

// `one`, or the skip of a minified file when a line of its bytes is too long.
ReadOne measured(const Found& found, size_t i, ReadOne one) {
  hasher::LongestLine lines;
  lines.add(one.file->content);
  if (lines.longest > kMaxLineBytes) return minified(found, i, lines.longest);
  return one;
}

bool is_changed(const FileToIndex& file, const StoredHashes* stored) {
  if (stored == nullptr) return false;
  const auto it = stored->find(file.rel_path);
  return it == stored->end() || it->second != file.hash;
}

// Leaves the files at `dropped` (ascending indexes) out of `found`, as if the walk had not kept
// them, and points the read files at their new places.
void leave_out(Found& found, const std::vector<size_t>& dropped, std::vector<FileToIndex>& files) {
  if (dropped.empty()) return;
  std::vector<size_t> moved_to(found.rel_paths.size(), 0);
  size_t next = 0;
  size_t kept = 0;
  for (size_t i = 0; i < found.rel_paths.size(); ++i) {
    if (next < dropped.size() && dropped[next] == i) {
      ++next;
      continue;
    }
    moved_to[i] = kept;
    if (kept != i) {
      found.rel_paths[kept] = std::move(found.rel_paths[i]);
      found.read_paths[kept] = std::move(found.read_paths[i]);
    }
    ++kept;
  }
  found.rel_paths.resize(kept);
  found.read_paths.resize(kept);
  for (FileToIndex& file : files) file.found_index = moved_to[file.found_index];
}

}  // namespace

Result<std::vector<FileToIndex>> read_step(Found& found, const StoredHashes* stored,
                                           SkipLog& skips) {
  // Read in place and compacted afterwards, so that no second list of every file is held.
  const size_t count = found.rel_paths.size();
  std::vector<FileToIndex> files(count);
  std::vector<char> read(count, 0);
  std::vector<std::string> warnings(count);
  std::vector<char> skipped(count, 0);
  try {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) {
            bool whole = false;
            // Against stored hashes only a changed file can be too long in a line: a stored file
            // was measured when it was written.
            ReadOne one =
                digest_one(found, i, stored ? hasher::Lines::Skip : hasher::Lines::Measure, whole);
            // A changed file is parsed: one held only in part is read again whole.
            if (one.file && is_changed(*one.file, stored)) {
              one = whole ? measured(found, i, std::move(one)) : read_one(found, i);
            }
            warnings[i] = std::move(one.warning);
            skipped[i] = one.skipped ? 1 : 0;
            if (!one.file) continue;
            FileToIndex& file = files[i];
            file = std::move(*one.file);
            read[i] = 1;
            if (is_changed(file, stored)) {
              file.line_count = static_cast<uint32_t>(text::count_lines(file.content));
            } else {
              std::string().swap(file.content);
            }
          }
        });
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading files failed: {}", e.what())));
  }
  size_t kept = 0;
  std::vector<size_t> dropped;
  for (size_t i = 0; i < count; ++i) {
    if (skipped[i]) {
      skips.skip(warnings[i]);
      dropped.push_back(i);
    } else {
      log_read_warning(warnings[i]);
    }
    if (!read[i]) continue;
    if (kept != i) files[kept] = std::move(files[i]);
    ++kept;
  }
  files.resize(kept);
  leave_out(found, dropped, files);
  return files;
}

void log_read_warning(const std::string& warning) {
  if (!warning.empty()) log::warn(kTarget, "{}", warning);
}

std::string read_for_parse(const Found& found, FileToIndex& file, char& unread,
                           std::string& warning) {
  ReadOne read = read_one(found, file.found_index);
  std::optional<FileToIndex>& again = read.file;
  if (!again) {
    unread = 1;
    warning = std::move(read.warning);
    return {};
  }
  file.hash = std::move(again->hash);
  file.byte_size = again->byte_size;
  file.line_count = static_cast<uint32_t>(text::count_lines(again->content));
  return std::move(again->content);
}

}  // namespace tw::index::run
