// Starting the external programs of the installation commands (the shell, curl, the installer and
// the agents' setup scripts) with an argument vector, never a shell string, and waiting for them.
// Their standard streams are this process's own; they start with SIGPIPE and SIGXFSZ at their
// default actions and no signal blocked. Main thread only.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <string>
#include <utility>
#include <vector>

namespace tw::cli {

struct ProgramRun {
  /// The program and its arguments. A program without "/" is looked up on PATH when `search_path`.
  std::vector<std::string> argv;
  /// Variables set over the inherited environment (NAME, value).
  std::vector<std::pair<std::string, std::string>> env;
  bool search_path = false;
};

/// The program's exit status (-1 when a signal ended it); the I/O error when it cannot be started.
Result<int> run_program(const ProgramRun& run);

}  // namespace tw::cli
