// The executable's entry: command dispatch over the argument list, the usage text, the version
// line and the helpers every console command uses. Runs on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::cli {

inline constexpr std::string_view kVersionLine = "tarn-wick 0.1.0";

/// The usage text printed by `help` and after an unknown command, line feeds included.
std::string_view usage_text();

/// Runs the command named by args[1] (no command means `serve`) and returns the exit status.
int run(const std::vector<std::string>& args);

/// The repository root: the value after "--repo", else the argument at position k when it does
/// not begin with "-", else the current directory, else ".".
std::string get_repo_path(const std::vector<std::string>& args, size_t k);

/// The argument after the first one equal to `flag`; none when absent or last.
std::optional<std::string> get_flag(const std::vector<std::string>& args, std::string_view flag);

/// Whether any argument equals `flag`.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

}  // namespace tw::cli
