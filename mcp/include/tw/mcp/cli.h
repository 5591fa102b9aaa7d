// The executable's entry: command dispatch over the argument list, the usage text, the version
// line, error reporting and the helpers every console command uses. Runs on the main thread.
#pragma once

#include "tw/core/result.h"
#include "tw/mcp/version.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::cli {

inline constexpr std::string_view kVersionLine = "tarn-wick " TW_VERSION;

/// The general error of the command line: a message and its chain of causes, outermost first.
/// Its own type beside the shared `Error`, which has no chain of causes.
struct CliError {
  std::string message;
  std::vector<std::string> causes;
  /// For a storage failure: whether the database was busy or damaged, and SQLite's code.
  DbCause db = {};
};

using CommandResult = Result<void, CliError>;

/// The CLI error for a shared `Error`: its display text, with the system error as cause for Io;
/// a Database error's cause is kept.
CliError from_error(const Error& error);

/// "Error: <message>", then a blank line, "Caused by:" and the indented causes when there are any;
/// a cause that the message or the cause before it already ends with is not repeated.
std::string render_error(const CliError& error);

/// The usage text printed by `help` and after an unknown command, line feeds included.
std::string_view usage_text();

/// Runs the command named by args[1] (no command means `serve`) and returns the exit status.
int run(const std::vector<std::string>& args);

/// The arguments that name things (a query, a file, the trace ends, the root): the program name
/// and the command word, then every later argument except the presence flags "--json" and
/// "--include-exported" and the value options ("--repo", "--detail", "--depth", "--limit",
/// "--threshold") with their values. Any other argument, one beginning with "-" included, stays.
std::vector<std::string> positional_arguments(const std::vector<std::string>& args);

/// The repository root: the value after "--repo", else the positional argument at position k
/// (`positional_arguments`) when it does not begin with "-", else the current directory, else
/// ".". Returned unchanged.
std::string get_repo_path(const std::vector<std::string>& args, size_t k);

/// The argument after the first one equal to `flag`; none when absent or last.
std::optional<std::string> get_flag(const std::vector<std::string>& args, std::string_view flag);

/// Whether any argument equals `flag`.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

/// A decimal floating-point number ("0.95", "1e-3", "inf"); none otherwise.
std::optional<double> parse_float(std::string_view text);

}  // namespace tw::cli
