// What a child process is started with: its environment, made from this process's, and the
// null-terminated pointer arrays `execve` and `posix_spawn` take. For the console commands that
// start programs and for the tests that start the executable. Reads `environ`; any thread that
// does not change the environment meanwhile.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tw::child_env {

/// This process's environment less each variable named in `unset` or given a value by `set`,
/// then `set`'s variables as NAME=value, in their order.
std::vector<std::string> environment(std::span<const std::pair<std::string, std::string>> set,
                                     std::span<const std::string> unset = {});

/// A pointer to each text, then a null pointer: an argument or environment array. The pointers
/// are valid while `texts` lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts);

}  // namespace tw::child_env
