/*
 * Runs a child that stays up across many requests, with its standard input and output on pipes and
 * its standard error in a truncated file. send writes one line per request. read_line returns one
 * output line at a time and keeps any bytes after it in a buffer for the next call. finish, and
 * otherwise the destructor, closes the input so the child can end. wait_for_exit records the
 * status once, so a later wait does not reap the child again.
 */
#include "tw/testing/serving_process.h"

#include "tw/core/child_process.h"
#include "tw/core/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tw::testing {

using Clock = std::chrono::steady_clock;

ServingProcess::ServingProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::filesystem::path& err_file) {
  int in[2];
  int out[2];
  // On any failure before spawning, pid_ stays -1 and started() reports false.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  // O_CLOEXEC only affects this process's other children: spawn hands the descriptor to the child
  // as its standard error.
  const UniqueFd err(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (err.valid()) {
    child_process::Launch launch{.argv = {program.string()},
                                 .env = {{"NO_COLOR", "1"}},
                                 .stdin_fd = in[0],
                                 .stdout_fd = out[1],
                                 .stderr_fd = err.get(),
                                 // The child keeps the signals this process ignores or blocks.
                                 .default_signals = false};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    if (Result<pid_t> started = child_process::spawn(launch)) pid_ = *started;
  }
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

// Closing the input first lets the child see end of input; it then has 10 seconds to exit before
// it is killed and reaped.
ServingProcess::~ServingProcess() {
  close_input();
  if (pid_ > 0 && !wait_for_exit(std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool ServingProcess::send(const std::string& json) {
  const std::string text = json + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    // A failed or zero-length write returns false at once; part of the line may already have been
    // written.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> ServingProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Buffered lines are returned before anything is read. A read of "a\nb\nc" returns "a" and
    // keeps "b\nc" for the next call.
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A poll timeout or interruption loops back, so the remaining time is recomputed and the
    // deadline check ends the wait.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    // End of file or a read error returns none; bytes of an unfinished line stay in the buffer.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ServingProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// A child ended by a signal also yields -1, like one that did not exit within 30 seconds.
int ServingProcess::finish() {
  close_input();
  if (!wait_for_exit(std::chrono::seconds(30))) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// Polls every 10 milliseconds; the status is kept in status_ and exited_ so later calls return at
// once.
bool ServingProcess::wait_for_exit(std::chrono::seconds timeout) {
  if (exited_) return true;
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tw::testing
