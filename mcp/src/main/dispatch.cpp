#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/mcp/cli.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include <cstdio>

namespace tw::cli {

namespace {

// One row of the command table: the words that name a command, the position of its positional
// repository argument (0: none), whether it logs, its usage check and its handler.
struct CommandRow {
  std::vector<std::string_view> words;
  size_t repo_position;
  bool logs;
  /// The usage line to print when fewer than `min_args` arguments are given or one of the
  /// required positional arguments is empty; empty for commands without a usage check.
  std::string_view usage;
  size_t min_args;
  CommandHandler handler;
  /// Whether any option but "--repo" with its value is a usage error, as is "--repo" without one.
  bool only_repo_option = false;
  /// What is wrong with an option's value, printed before the usage line; empty when nothing is.
  /// Null: any value is read, a missing or unreadable one as the default.
  std::string_view (*option_problem)(const std::vector<std::string>& args) = nullptr;
};

constexpr std::string_view kTraceUsage =
    "Usage: tarn-wick-mcp trace <from> <to> [--repo <path>] [--depth <n>]";
constexpr std::string_view kSkeletonUsage =
    "Usage: tarn-wick-mcp skeleton <file> [--detail minimal|standard|detailed] [--repo <path>]";
constexpr std::string_view kServeUsage = "Usage: tarn-wick-mcp serve [<path>] [--repo <path>]";
constexpr std::string_view kSearchUsage = "Usage: tarn-wick-mcp search <query> [--repo <path>]";
constexpr std::string_view kDuplicatesUsage =
    "Usage: tarn-wick-mcp duplicates [--threshold <0 to 1>] [--limit <n>] [--repo <path>]";

// A similarity is a number from 0 to 1: a readable value outside that range (or not finite)
// would only ever find everything or nothing. An unreadable one stands for the default.
std::string_view threshold_problem(const std::vector<std::string>& args) {
  const std::optional<std::string> value = get_flag(args, "--threshold");
  const std::optional<double> threshold = value ? parse_float(*value) : std::nullopt;
  if (!threshold || (*threshold >= 0.0 && *threshold <= 1.0)) return {};
  return "Invalid '--threshold': expected a number from 0 to 1";
}

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> kRows = {
      // The server must not fall back to the current folder (perhaps the home folder) on an
      // argument it does not understand.
      {{"serve", "mcp"}, 2, true, kServeUsage, 0, cmd_serve, /*only_repo_option=*/true},
      {{"index"}, 2, true, {}, 0, cmd_index},
      {{"bench"}, 2, false, {}, 0, cmd_bench},
      {{"trace"}, 4, false, kTraceUsage, 4, cmd_trace},
      {{"dead-code"}, 2, false, {}, 0, cmd_dead_code},
      {{"hot-spots"}, 2, false, {}, 0, cmd_hot_spots},
      {{"duplicates"}, 2, false, kDuplicatesUsage, 0, cmd_duplicates, false, threshold_problem},
      {{"status"}, 2, false, {}, 0, cmd_status},
      {{"stats"}, 2, false, {}, 0, cmd_stats},
      {{"gain"}, 2, false, {}, 0, cmd_gain},
      {{"search"}, 3, false, kSearchUsage, 3, cmd_search},
      {{"skeleton"}, 3, false, kSkeletonUsage, 3, cmd_skeleton},
      {{"analyze"}, 2, false, {}, 0, cmd_analyze},
      {{"init"}, 2, false, {}, 0, cmd_init},
      {{"discover"}, 2, false, {}, 0, cmd_discover},
      {{"doctor"}, 2, false, {}, 0, cmd_doctor},
      {{"update", "self-update"}, 0, false, {}, 0, cmd_update},
      {{"setup-agents"}, 2, false, {}, 0, cmd_setup_agents},
  };
  return kRows;
}

const CommandRow* find_row(std::string_view word) {
  for (const CommandRow& row : command_table()) {
    for (std::string_view known : row.words) {
      if (known == word) return &row;
    }
  }
  return nullptr;
}

void write_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Every argument after the command word is "--repo" with a value after it, or no option at all.
bool only_repo_option(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--repo") {
      if (i + 1 == args.size()) return false;
      ++i;  // its value, whatever it looks like
      continue;
    }
    if (args[i].starts_with("-")) return false;
  }
  return true;
}

// The positional arguments (flags and option values left out) 2 .. min_args-1 must exist and be
// non-empty; a row that takes only "--repo" refuses other options.
bool usage_ok(const CommandRow& row, const std::vector<std::string>& args,
              const std::vector<std::string>& positional) {
  if (row.usage.empty()) return true;
  if (row.only_repo_option && !only_repo_option(args)) return false;
  if (positional.size() < row.min_args) return false;
  for (size_t i = 2; i < row.min_args; ++i) {
    if (positional[i].empty()) return false;
  }
  return true;
}

// 0 for success; else the error printed on standard error and 1.
int exit_status(const CommandResult& result) {
  if (result) return 0;
  write_err(render_error(result.error()));
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  const std::string command = args.size() < 2 ? "serve" : args[1];
  if (command == "version" || command == "--version" || command == "-v") {
    return exit_status(report::print(std::string(kVersionLine) + "\n"));
  }
  if (command == "help" || command == "--help" || command == "-h") {
    return exit_status(report::print(usage_text()));
  }
  const CommandRow* row = find_row(command);
  if (row == nullptr) {
    write_err("Unknown command: " + text::visible_controls(command) + "\n");
    (void)exit_status(report::print(usage_text()));
    return 1;
  }
  const std::vector<std::string> positional = positional_arguments(args);
  if (!usage_ok(*row, args, positional)) {
    write_err(std::string(row->usage) + "\n");
    return 1;
  }
  if (const std::string_view problem = row->option_problem ? row->option_problem(args) : "";
      !problem.empty()) {
    write_err(std::string(problem) + "\n" + std::string(row->usage) + "\n");
    return 1;
  }
  if (row->logs) log::init_logging();
  CommandArgs command_args{
      row->repo_position == 0 ? std::string() : get_repo_path(args, row->repo_position), &args};
  return exit_status(row->handler(command_args));
}

}  // namespace tw::cli
