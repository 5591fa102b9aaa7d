#include "tw/index/hasher.h"

#include "tw/core/hash.h"

#include "fd.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::index::hasher {
namespace {

constexpr size_t kUnknownSizeCap = size_t{256} << 20;
constexpr size_t kReadChunk = 1 << 16;

// Reads the file as it was when opened: at most the size seen then (a file that keeps growing
// while it is read must not keep the run reading), or, when the size is unknown, up to a hard cap.
Result<std::string> read_all(int fd) {
  std::string bytes;
  struct stat info {};
  size_t limit = kUnknownSizeCap;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    limit = static_cast<size_t>(info.st_size);
    bytes.resize(limit);
  }
  size_t used = 0;
  while (used < limit) {
    if (bytes.size() == used) bytes.resize(std::min(limit, used + kReadChunk));
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::io(errno));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  // No spare capacity: every file of a run may be held at once.
  if (bytes.capacity() - used > used / 16) bytes.shrink_to_fit();
  return bytes;
}

}  // namespace

std::string hash_bytes(std::string_view bytes) { return blake3_hex(bytes); }

Result<FileContent> read_and_hash(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(Error::io(errno));
  Result<std::string> bytes = read_all(fd.get());
  if (!bytes) return fail(std::move(bytes).error());
  FileContent content;
  content.bytes = std::move(*bytes);
  content.hash = hash_bytes(content.bytes);
  return content;
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  Result<FileContent> content = read_and_hash(path);
  if (!content) return fail(std::move(content).error());
  return std::move(content->hash);
}

}  // namespace tw::index::hasher
