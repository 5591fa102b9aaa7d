/*
 * Reads a whole file into a string through a raw descriptor that FdCloser closes on every return
 * path, and refuses content that is not valid UTF-8.
 */
#include "tw/core/file_io.h"

#include "tw/core/text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tw {

namespace {

// Closes a file descriptor on scope exit.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
  FdCloser fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0) return fail(Error::io(errno));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported as a failure.
      if (errno == EINTR) continue;
      return fail(Error::io(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  // Checked once over the whole content, so a multibyte character split across two buffer reads is
  // still judged correctly.
  if (!text::is_valid_utf8(content)) {
    return fail(Error{ErrorKind::Io, "stream did not contain valid UTF-8", EILSEQ});
  }
  return content;
}

}  // namespace tw
