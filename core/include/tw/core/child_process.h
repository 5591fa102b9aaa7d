// Starting a program as a child process with an argument vector, never a shell string: its
// environment made from this process's (`child_env`), its working folder and standard streams
// chosen by the caller. For the console commands that start programs and for the tests that start
// the executable. Any thread; the caller waits for the child it started.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tw::child_process {

struct Launch {
  /// The program and its arguments. A program without "/" is looked up on PATH when `search_path`.
  std::vector<std::string> argv{};
  /// Variables set over the inherited environment (NAME, value).
  std::vector<std::pair<std::string, std::string>> env{};
  bool search_path = false;
  /// Names removed from the inherited environment.
  std::vector<std::string> unset_env{};
  /// The child's working folder; empty: the caller's.
  std::filesystem::path working_dir{};
  /// Descriptors that become the child's standard input, output and error; -1: the caller's own.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  /// The child starts with SIGPIPE and SIGXFSZ at their default actions and no signal blocked,
  /// whatever the caller ignores or blocks, as a program started from a shell does; unset, it
  /// keeps the calling thread's signal mask and the signals the caller ignores.
  bool default_signals = true;
};

/// Starts the child: its process id, or the I/O error when it cannot be started (a missing
/// program, one without execute permission or a working folder that cannot be entered included).
Result<pid_t> spawn(const Launch& launch);

/// Starts the child and waits for it: its exit status (-1 when a signal ended it), or the I/O error
/// when it cannot be started or waited for.
Result<int> run(const Launch& launch);

}  // namespace tw::child_process
