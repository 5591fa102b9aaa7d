#include "tw/testing/run_process.h"

#include "tw/core/child_process.h"
#include "tw/core/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One pipe, both ends closed with the object.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool valid() const { return read >= 0 && write >= 0; }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Feeds standard input and drains both outputs until the child closes them or the deadline.
bool pump(Pipe& in, Pipe& out, Pipe& err, std::string_view input, Clock::time_point deadline,
          ProcessResult& result) {
  size_t written = 0;
  if (input.empty()) in.close_write();
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {out.read, err.read}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (in.write >= 0) fds[count++] = {in.write, POLLOUT, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (::poll(fds, count, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write) {
        const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if ((n < 0 && errno != EAGAIN) || written == input.size()) in.close_write();
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == out.read ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        fds[i].fd == out.read ? out.close_read() : err.close_read();
      }
    }
  }
  return true;
}

// Blocks SIGPIPE in this thread while the child runs: a child that closes its input early must
// not kill the test; a pending SIGPIPE is consumed before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
};

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
  ProcessResult result;
  Pipe in, out, err;
  if (!in.valid() || !out.valid() || !err.valid()) {
    result.start_error = std::strerror(errno);
    return result;
  }
  // /dev/full stands in for a full disk; a pipe nobody reads for a reader that went away.
  UniqueFd full;
  if (request.stdout_to == Stdout::Full) {
    full = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) {
      result.start_error = std::strerror(errno);
      return result;
    }
  }
  if (request.stdout_to != Stdout::Captured) out.close_read();
  child_process::Launch launch{
      .argv = {request.program.string()},
      .env = request.env,
      .unset_env = request.unset_env,
      .working_dir = request.working_dir,
      .stdin_fd = in.read,
      .stdout_fd = request.stdout_to == Stdout::Full ? full.get() : out.write,
      .stderr_fd = err.write,
      // The child keeps SIGPIPE blocked: a write to a reader that went
      // away fails with EPIPE.
      .default_signals = false};
  launch.argv.insert(launch.argv.end(), request.args.begin(), request.args.end());
  SigpipeBlock block;
  Result<pid_t> started = child_process::spawn(launch);
  if (!started) {
    result.start_error = to_string(started.error());
    return result;
  }
  const pid_t pid = *started;
  in.close_read();
  out.close_write();
  err.close_write();
  full.reset();
  set_nonblocking(in.write);
  set_nonblocking(out.read);
  set_nonblocking(err.read);
  const Clock::time_point deadline = Clock::now() + request.timeout;
  if (!pump(in, out, err, request.stdin_text, deadline, result)) {
    result.timed_out = true;
    ::kill(pid, SIGKILL);
  }
  in.close_write();
  // A child that closed its outputs but keeps running is still held to the deadline.
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && Clock::now() >= deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      continue;
    }
    if (done == 0) ::poll(nullptr, 0, 5);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

std::string describe(const ProcessResult& result) {
  std::string text = "exit " + std::to_string(result.exit_code);
  if (result.term_signal != 0) text += ", signal " + std::to_string(result.term_signal);
  if (result.timed_out) text += ", timed out";
  if (!result.start_error.empty()) text += ", not started: " + result.start_error;
  return text + "\n--- stdout\n" + result.out + "--- stderr\n" + result.err;
}

}  // namespace tw::testing
