// Content hashes of source files: BLAKE3 written as 64 lowercase hex digits. A file is read once,
// and the caller may keep the bytes that were hashed. Pure functions, safe on any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::index::hasher {

/// The length in bytes of the longest line of a text given in pieces; a "\n" or a "\r" ends a
/// line and is not counted (in "\r\n" the "\n" ends an empty line).
struct LongestLine {
  uint64_t current = 0;
  uint64_t longest = 0;
  void add(std::string_view piece);
};

/// The bytes of one file and their hash, both from the same read.
struct FileContent {
  std::string bytes;
  /// BLAKE3 of `bytes`, 64 lowercase hex digits.
  std::string hash;
  /// Bytes of the longest line of `bytes`.
  uint64_t longest_line = 0;
};

/// BLAKE3 of `bytes` as 64 lowercase hex digits.
std::string hash_bytes(std::string_view bytes);

/// Reads the regular file at `rel` below the root once, with no link on the way (see
/// `safe_file::Links::Refuse`) and at most `max_bytes` (0: no bound but the size when opened),
/// and hashes what was read. The Io error of the safe file access otherwise.
Result<FileContent> read_and_hash(const safe_file::Root& root, std::string_view rel,
                                  uint64_t max_bytes);

/// One file read for its hash without holding more than one piece of it at a time.
struct FileDigest {
  /// BLAKE3 of the bytes read, 64 lowercase hex digits.
  std::string hash;
  uint64_t byte_size = 0;
  bool valid_utf8 = true;
  /// Bytes of the longest line, when its lines were measured.
  uint64_t longest_line = 0;
  /// The bytes, when they came in one piece (`safe_file::kPieceBytes` or fewer).
  std::optional<std::string> bytes;
};

/// Whether a digest measures the file's lines.
enum class Lines { Measure, Skip };

/// Reads the file as `read_and_hash` does, keeping its bytes only when they fit in one piece.
Result<FileDigest> digest_file(const safe_file::Root& root, std::string_view rel,
                               uint64_t max_bytes, Lines lines = Lines::Measure);

/// The hash of the whole regular file at `path`, or the Io error of the read.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace tw::index::hasher
