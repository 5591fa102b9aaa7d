// The read step of an index run: every found file read and hashed once, on the worker pool,
// results in walk order. Workers log nothing: the warnings of files that cannot be read are
// logged in walk order.
#pragma once

#include "tw/core/language.h"
#include "tw/core/result.h"

#include "walk_step.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw::index::run {

/// Stored path to stored hash.
using StoredHashes = std::unordered_map<std::string, std::string>;

/// One file read in the read step. The content is lent to the parser and released once the parse
/// is over; size and line count stay for the file's row. Its other paths stay in `Found` alone.
struct FileToIndex {
  std::string rel_path;
  std::string content;
  std::string hash;
  Language language = Language::TypeScript;
  uint64_t byte_size = 0;
  uint32_t line_count = 0;
  /// Where the file is in `Found`.
  size_t found_index = 0;
  /// The language the parser read the file in (a ".h" file's by its text and the files beside
  /// it): the one its row takes when no symbol carries one.
  std::optional<Language> parsed_language = std::nullopt;
};

/// Reads and hashes every found file. A content is kept only where it is parsed: not without
/// `stored` (a cold run reads each file again when it is parsed), and not for a file whose
/// stored hash is its own. A minified or generated file (a line over `kMaxLineBytes`) goes to
/// `skips` and leaves `found`, as a file over the size limit does. Fails only when the worker
/// pool does.
Result<std::vector<FileToIndex>> read_step(Found& found, const StoredHashes* stored,
                                           SkipLog& skips);

/// A file's content read again for its parse, on a worker. Its row takes the hash, size and line
/// count of this read (the file may have changed since it was hashed); a file that cannot be read
/// now is marked `unread`, and `warning` tells why (to be logged in walk order).
std::string read_for_parse(const Found& found, FileToIndex& file, char& unread,
                           std::string& warning);

/// Logs a warning that `read_for_parse` returned, if any.
void log_read_warning(const std::string& warning);

}  // namespace tw::index::run
