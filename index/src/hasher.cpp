#include "tw/index/hasher.h"

#include "tw/core/hash.h"
#include "tw/core/try.h"

namespace tw::index::hasher {

std::string hash_bytes(std::string_view bytes) { return blake3_hex(bytes); }

namespace {

FileContent hashed(std::string bytes) {
  FileContent content;
  content.hash = hash_bytes(bytes);
  content.bytes = std::move(bytes);
  return content;
}

}  // namespace

Result<FileContent> read_and_hash(const safe_file::Root& root, std::string_view rel,
                                  uint64_t max_bytes) {
  TW_TRY(bytes, safe_file::read(root, rel, max_bytes == 0 ? safe_file::kNoLimit : max_bytes,
                                safe_file::Links::Refuse));
  return hashed(std::move(bytes));
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  TW_TRY(bytes, safe_file::read_named(path, safe_file::kNoLimit));
  return hash_bytes(bytes);
}

}  // namespace tw::index::hasher
