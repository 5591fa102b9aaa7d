// Runs a program (the built tarn-wick-mcp in end-to-end tests) as a child process with given
// arguments, environment, working folder and standard input, and captures its standard output,
// standard error and exit status. Both output pipes are drained together so that neither blocks
// the child; a child that outlives its timeout is killed, so a hang fails a test instead of
// blocking the run. For tests only; call from one thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::testing {

/// Where the child's standard output goes.
enum class Stdout {
  /// A pipe drained into `ProcessResult::out`.
  Captured,
  /// /dev/full: every write that reaches it fails with "No space left on device".
  Full,
  /// A pipe whose reading end is closed before the child starts: writes fail with EPIPE.
  Closed,
};

struct ProcessRequest {
  /// The executable to start.
  std::filesystem::path program;
  /// The arguments after the program's name.
  std::vector<std::string> args;
  /// Variables set for the child (NAME, value) over the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  /// Names removed from the inherited environment.
  std::vector<std::string> unset_env;
  /// The child's working folder; empty: the caller's.
  std::filesystem::path working_dir;
  /// Where the child's standard output goes.
  Stdout stdout_to = Stdout::Captured;
  /// Written to the child's standard input, which is then closed.
  std::string stdin_text;
  /// The child is killed (SIGKILL) when it runs longer.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct ProcessResult {
  std::string out;
  std::string err;
  /// The exit status; -1 when the child ended by a signal or could not be started.
  int exit_code = -1;
  /// The signal that ended the child, 0 when it exited.
  int term_signal = 0;
  bool timed_out = false;
  /// Why the child could not be started; empty when it was.
  std::string start_error;
};

/// Runs the request to its end (or its timeout) and returns what the child wrote and how it
/// ended.
ProcessResult run_process(const ProcessRequest& request);

/// The exit status, signal, timeout and both streams as one text, for test failure messages.
std::string describe(const ProcessResult& result);

/// How often `part` stands in `text` (overlapping places counted), as a warning in a stream.
inline size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string_view::npos;
       pos = text.find(part, pos + 1)) {
    ++n;
  }
  return n;
}

}  // namespace tw::testing
