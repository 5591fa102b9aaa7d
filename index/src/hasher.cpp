#include "tw/index/hasher.h"

#include "tw/core/hash.h"
#include "tw/core/text.h"
#include "tw/core/try.h"

#include <algorithm>
#include <cstring>

namespace tw::index::hasher {

std::string hash_bytes(std::string_view bytes) { return blake3_hex(bytes); }

namespace {

// The first line break ("\n" or "\r") of the `n` bytes at `at`, or null. The search for "\r"
// goes no further than the first "\n".
const char* first_break(const char* at, size_t n) {
  const auto* feed = static_cast<const char*>(std::memchr(at, '\n', n));
  const size_t before = feed == nullptr ? n : static_cast<size_t>(feed - at);
  const auto* ret = static_cast<const char*>(std::memchr(at, '\r', before));
  return ret != nullptr ? ret : feed;
}

// The last line break of the `n` bytes at `at`, or null; "\r" is looked for after the last "\n".
const char* last_break(const char* at, size_t n) {
  const auto* feed = static_cast<const char*>(::memrchr(at, '\n', n));
  const char* after = feed == nullptr ? at : feed + 1;
  const auto* ret =
      static_cast<const char*>(::memrchr(after, '\r', static_cast<size_t>(at + n - after)));
  return ret != nullptr ? ret : feed;
}

}  // namespace

// Only a line longer than the longest so far matters: from the start of a line, the last line
// break within `longest + 1` bytes starts the only line there that can be longer, so the lines
// before it are passed over unread, a window at a time.
void LongestLine::add(std::string_view piece) {
  const char* at = piece.data();
  const char* const end = at + piece.size();
  // The line carried over from the pieces before ends at this piece's first line break.
  const char* first = first_break(at, piece.size());
  if (first == nullptr) {
    current += piece.size();
    longest = std::max(longest, current);
    return;
  }
  longest = std::max(longest, current + static_cast<uint64_t>(first - at));
  at = first + 1;
  for (;;) {
    const auto window = static_cast<size_t>(std::min<uint64_t>(longest + 1, end - at));
    if (const char* last = last_break(at, window)) {
      at = last + 1;
      continue;
    }
    if (window <= longest) break;  // the piece's last line, with no line break yet
    const char* line_end = first_break(at + window, end - at - window);
    if (line_end == nullptr) break;
    longest = static_cast<uint64_t>(line_end - at);
    at = line_end + 1;
  }
  current = static_cast<uint64_t>(end - at);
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
                               uint64_t max_bytes, Lines measure) {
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
                                              if (measure == Lines::Measure) lines.add(piece);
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
