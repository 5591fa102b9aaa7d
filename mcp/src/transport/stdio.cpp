#include "tw/core/write_all.h"
#include "tw/mcp/transport.h"

#include <cerrno>
#include <unistd.h>

namespace tw::mcp {
namespace {

Result<size_t> read_fd(int fd, char* buffer, size_t capacity) {
  while (true) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(Error::io(errno));
  }
}

}  // namespace

// Descriptors are written without a user-space buffer, so a completed write is already flushed.
Channel Channel::stdio() {
  return Channel{
      InputBuffer(
          [](char* buffer, size_t capacity) { return read_fd(STDIN_FILENO, buffer, capacity); }),
      [](std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); },
      [](std::string_view line) {
        std::string text(line);
        text += '\n';
        // A log line would go to standard error too: a failed diagnostic cannot be told.
        (void)write_all(STDERR_FILENO, text);
      },
  };
}

}  // namespace tw::mcp
