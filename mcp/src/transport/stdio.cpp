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

Result<void> write_fd(int fd, std::string_view bytes) {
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

}  // namespace

// Descriptors are written without a user-space buffer, so a completed write is already flushed.
Channel Channel::stdio() {
  return Channel{
      InputBuffer(
          [](char* buffer, size_t capacity) { return read_fd(STDIN_FILENO, buffer, capacity); }),
      [](std::string_view bytes) { return write_fd(STDOUT_FILENO, bytes); },
      [](std::string_view line) {
        std::string text(line);
        text += '\n';
        (void)write_fd(STDERR_FILENO, text);
      },
  };
}

}  // namespace tw::mcp
