// Content hashes of source files: BLAKE3 written as 64 lowercase hex digits. A file is read once,
// and the caller may keep the bytes that were hashed. Pure functions, safe on any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::index::hasher {

/// The bytes of one file and their hash, both from the same read.
struct FileContent {
  std::string bytes;
  /// BLAKE3 of `bytes`, 64 lowercase hex digits.
  std::string hash;
};

/// BLAKE3 of `bytes` as 64 lowercase hex digits.
std::string hash_bytes(std::string_view bytes);

/// Reads the whole file once and hashes what was read. An Io error when it cannot be opened or
/// read.
Result<FileContent> read_and_hash(const std::filesystem::path& path);

/// The hash of the whole file, or the Io error of the read.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace tw::index::hasher
