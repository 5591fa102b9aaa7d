// The console commands. Each takes what the dispatcher resolved for it and returns success or the
// general error; none prints its own failure (the dispatcher does, once).
#pragma once

#include "tw/mcp/cli.h"

#include <string>
#include <vector>

namespace tw::cli {

/// What the dispatcher hands a command: the resolved root and the whole argument list.
struct CommandArgs {
  /// Repository root from `get_repo_path`, unchanged.
  std::string root;
  /// Every argument, the program name first.
  const std::vector<std::string>* args = nullptr;
};

using CommandHandler = CommandResult (*)(const CommandArgs&);

}  // namespace tw::cli
