/*
 * Replaces a file's content through a temporary file: the content goes to a hidden file beside the
 * target, made by mkstemp, given the target's permissions (or the umask default for a new file),
 * written in full, synced, closed and renamed over the target. UniqueFd closes the descriptor on
 * every early return, and release hands it to the explicit close so that close's result can be
 * checked. Any failure unlinks the temporary and returns the system error text.
 */
#include "tw/mcp/file_io.h"

#include "tw/core/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::cli {

namespace {

// Owns a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A write may accept fewer bytes than asked, so the loop goes on until the view is empty; EINTR
// retries, and any other error returns false with errno left for the caller.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view content) {
  // For /a/b.toml the template is /a/.b.toml.tmp-XXXXXX; mkstemp replaces the X's in place, which
  // is why temp is a mutable string, and the same folder keeps the rename on one file system.
  std::string temp =
      (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return fail(os_error_text(errno));
  // Keep the permissions of the file being replaced.
  struct stat info {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &info) == 0) {
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    mode = info.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
    // errno is saved first because unlink may overwrite it.
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(error));
  }
  // release() stops the destructor from closing the descriptor a second time.
  if (::close(fd.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace tw::cli
