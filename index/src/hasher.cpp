#include "tw/index/hasher.h"

#include "tw/core/hash.h"
#include "tw/core/text.h"
#include "tw/core/try.h"

#include <algorithm>

namespace tw::index::hasher {

std::string hash_bytes(std::string_view bytes) { return blake3_hex(bytes); }

void LongestLine::add(std::string_view piece) {
  size_t start = 0;
  for (size_t end = piece.find('\n'); end != std::string_view::npos;
       end = piece.find('\n', start)) {
    longest = std::max(longest, current + (end - start));
    current = 0;
    start = end + 1;
  }
  current += piece.size() - start;
  longest = std::max(longest, current);
}

namespace {

FileContent hashed(std::string bytes) {
  FileContent content;
  content.hash = hash_bytes(bytes);
  LongestLine lines;
  lines.add(bytes);
  content.longest_line = lines.longest;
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

Result<FileDigest> digest_file(const safe_file::Root& root, std::string_view rel,
                               uint64_t max_bytes) {
  FileDigest digest;
  Blake3Stream hash;
  text::Utf8Check utf8;
  LongestLine lines;
  std::string first;
  size_t pieces = 0;
  TW_RETURN_IF_ERROR(safe_file::read_pieces(root, rel,
                                            max_bytes == 0 ? safe_file::kNoLimit : max_bytes,
                                            safe_file::Links::Refuse, [&](std::string& piece) {
                                              hash.update(piece);
                                              utf8.add(piece);
                                              lines.add(piece);
                                              digest.byte_size += piece.size();
                                              if (++pieces == 1) {
                                                first = std::move(piece);
                                              } else {
                                                std::string().swap(first);
                                              }
                                            }));
  digest.hash = hash.hex();
  digest.valid_utf8 = utf8.valid();
  digest.longest_line = lines.longest;
  if (pieces <= 1) digest.bytes = std::move(first);
  return digest;
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  TW_TRY(bytes, safe_file::read_named(path, safe_file::kNoLimit));
  return hash_bytes(bytes);
}

}  // namespace tw::index::hasher
