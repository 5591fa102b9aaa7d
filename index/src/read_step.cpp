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
};

ReadOne read_one(const SourceAccess& access, const std::string& rel_path,
                 const std::string& read_path, const std::string& full) {
  const std::optional<Language> language = language_from_path(std::string_view(rel_path));
  if (!language) return {};
  Result<hasher::FileContent> read =
      hasher::read_and_hash(access.root, read_path, access.max_bytes);
  if (!read) {
    return {std::nullopt, fmt::format("Hash error {}: {}", full,
                                      cause(read.error()).value_or(to_string(read.error())))};
  }
  if (!text::is_valid_utf8(read->bytes)) {
    return {std::nullopt,
            fmt::format("Read error {}: {}", full, "stream did not contain valid UTF-8")};
  }
  // Lines are counted only for the files that are written.
  const auto byte_size = static_cast<uint64_t>(read->bytes.size());
  return {FileToIndex{rel_path, std::move(read->bytes), std::move(read->hash), *language, byte_size,
                      0, full, read_path, &access},
          {}};
}

bool is_changed(const FileToIndex& file, const StoredHashes* stored) {
  if (stored == nullptr) return false;
  const auto it = stored->find(file.rel_path);
  return it == stored->end() || it->second != file.hash;
}

}  // namespace

Result<std::vector<FileToIndex>> read_step(const Found& found, const StoredHashes* stored) {
  std::vector<ReadOne> slots(found.rel_paths.size());
  try {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slots.size()),
                      [&](const tbb::blocked_range<size_t>& range) {
                        for (size_t i = range.begin(); i != range.end(); ++i) {
                          slots[i] = read_one(*found.access, found.rel_paths[i],
                                              found.read_paths[i], found.full_paths[i]);
                          std::optional<FileToIndex>& file = slots[i].file;
                          if (!file) continue;
                          if (is_changed(*file, stored)) {
                            file->line_count = count_lines(file->content);
                          } else {
                            std::string().swap(file->content);
                          }
                        }
                      });
  } catch (const std::exception& e) {
    return fail(Error::index(fmt::format("Reading files failed: {}", e.what())));
  }
  std::vector<FileToIndex> files;
  files.reserve(slots.size());
  for (ReadOne& slot : slots) {
    log_read_warning(slot.warning);
    if (slot.file) files.push_back(std::move(*slot.file));
  }
  return files;
}

void log_read_warning(const std::string& warning) {
  if (!warning.empty()) log::warn(kTarget, "{}", warning);
}

std::string read_for_parse(FileToIndex& file, char& unread, std::string& warning) {
  ReadOne read = read_one(*file.access, file.rel_path, file.read_path, file.full_path);
  std::optional<FileToIndex>& again = read.file;
  if (!again) {
    unread = 1;
    warning = std::move(read.warning);
    return {};
  }
  file.hash = std::move(again->hash);
  file.byte_size = again->byte_size;
  file.line_count = count_lines(again->content);
  return std::move(again->content);
}

}  // namespace tw::index::run
