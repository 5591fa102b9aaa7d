/*
 * run_unprivileged forks and passes the child's answer back through a pipe. If the test runs as
 * root, the child first drops to the unprivileged user and group. The parent reads until end of
 * file, reaps the child and adds a note if the child did not exit with status 0.
 * give_to_unprivileged chowns a tree so that the dropped child can use it.
 */
#include "tw/testing/unprivileged.h"

#include "tw/core/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::testing {
namespace {

// Retries after an interruption and stops silently on any other failure.
void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads until end of file, which comes only once every write end of the pipe is closed.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Groups first: once the user is dropped, the groups can no longer be changed.
std::string drop_root() {
  // A run that is not root has nothing to drop, so the body runs as the current user.
  if (::geteuid() != 0) return {};
  // setresgid and setresuid set the real, effective and saved IDs, so the child cannot get root
  // back.
  if (::setgroups(0, nullptr) != 0 ||
      ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
      ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
    return std::string("cannot drop root: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

void give_to_unprivileged(const std::filesystem::path& root) {
  if (::geteuid() != 0) return;
  ::chmod(root.c_str(), 0755);
  ::lchown(root.c_str(), kUnprivilegedId, kUnprivilegedId);
  // The iterator does not descend into linked folders by default; only `root` itself gets its mode
  // changed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
  }
}

std::string run_unprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) {
    // The child closes its copy of the read end; only the parent reads.
    read_end.reset();
    std::string failure = drop_root();
    if (failure.empty()) failure = body();
    write_all(write_end.get(), failure);
    // No destructor or exit handler of the test process runs twice.
    ::_exit(0);
  }
  // The parent must drop its write end before reading, or read_all would never see end of file.
  write_end.reset();
  std::string failure = read_all(read_end.get());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The child always ends with _exit(0), so any other outcome means it crashed or was killed; this
  // text is then added even if the body wrote nothing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += "the child did not finish";
  return failure;
}

}  // namespace tw::testing
