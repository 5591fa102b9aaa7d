/*
 * Reads what stands at a path without following links, compares two readings by device and inode,
 * and spaces out retries of a failed recovery with a doubling delay.
 */
#include "index_state.h"

#include <algorithm>
#include <sys/stat.h>

namespace tw::mcp {

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint32_t>(info.st_mode), static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

bool same_file(const std::optional<FileIdentity>& now, const std::optional<FileIdentity>& kept) {
  // A link, a folder or a vanished file never matches, since lstat reports a link itself and not
  // its target.
  return now && kept && S_ISREG(now->mode) && now->device == kept->device &&
         now->inode == kept->inode;
}

void Recovery::failed(std::chrono::steady_clock::time_point now,
                      std::chrono::milliseconds first_delay) {
  ++failures;
  const std::chrono::milliseconds first = std::max(first_delay, std::chrono::milliseconds(1));
  // A zero debounce becomes 1 ms so that doubling can grow; with 300 ms the delays run 300, 600,
  // 1200 ms and stop at 60000.
  delay = std::min(delay.count() == 0 ? first : delay * 2, std::chrono::milliseconds(kMaxDelay));
  retry_at = now + delay;
}

}  // namespace tw::mcp
