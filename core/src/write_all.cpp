/*
 * Writes all bytes to fd, looping past partial writes and EINTR; any other write failure returns
 * an IO error.
 */
#include "tw/core/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace tw {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(Error::io(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

}  // namespace tw
