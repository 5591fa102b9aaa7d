#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/index/repo_root.h"
#include "tw/mcp/cli.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace tw::cli {

namespace {

// The exit status of a usage error.
constexpr int kUsageExit = 2;

// What an option takes after its name.
enum class OptionValue {
  None,       // a switch
  Text,       // any text
  Count,      // a whole number
  Threshold,  // a number from 0 to 1
  Detail,     // a skeleton detail level
};

struct OptionSpec {
  std::string_view name;
  OptionValue value;
};

constexpr OptionSpec kRepo{"--repo", OptionValue::Text};
constexpr OptionSpec kJson{"--json", OptionValue::None};

// One row of the command table: the words that name a command, the position of its positional
// repository argument (0: none), whether it logs, its usage line, the number of arguments it
// needs (command word included), its handler and the options it takes.
struct CommandRow {
  std::vector<std::string_view> words;
  size_t repo_position;
  bool logs;
  /// Printed for `--help` and, on standard error, for every usage error.
  std::string_view usage;
  /// Fewer positional arguments, or an empty required one, is a usage error.
  size_t min_args;
  CommandHandler handler;
  std::vector<OptionSpec> options;
  /// Switches of which at least one must be given; empty when none is needed.
  std::vector<std::string_view> one_of = {};
};

constexpr std::string_view kTraceUsage =
    "Usage: tarn-wick-mcp trace <from> <to> [--repo <path>] [--depth <n>]";
constexpr std::string_view kSkeletonUsage =
    "Usage: tarn-wick-mcp skeleton <file> [--detail minimal|standard|detailed|semantic] [--repo "
    "<path>]";
constexpr std::string_view kServeUsage = "Usage: tarn-wick-mcp serve [<path>] [--repo <path>]";
constexpr std::string_view kSearchUsage =
    "Usage: tarn-wick-mcp search <query> [--json] [--repo <path>]";
constexpr std::string_view kDuplicatesUsage =
    "Usage: tarn-wick-mcp duplicates [--threshold <0 to 1>] [--limit <n>] [--repo <path>]";
constexpr std::string_view kSetupUsage =
    "Usage: tarn-wick-mcp setup-agents --all|--claude|--cursor|--windsurf|--zed [--repo <path>]";

const std::vector<CommandRow>& command_table() {
  using V = OptionValue;
  static const std::vector<CommandRow> kRows = {
      {{"serve", "mcp"}, 2, true, kServeUsage, 0, cmd_serve, {kRepo}},
      {{"index"},
       2,
       true,
       "Usage: tarn-wick-mcp index [<path>] [--repo <path>]",
       0,
       cmd_index,
       {kRepo}},
      {{"bench"},
       2,
       false,
       "Usage: tarn-wick-mcp bench [<path>] [--json] [--repo <path>]",
       0,
       cmd_bench,
       {kRepo, kJson}},
      {{"trace"}, 4, false, kTraceUsage, 4, cmd_trace, {kRepo, {"--depth", V::Count}}},
      {{"dead-code"},
       2,
       false,
       "Usage: tarn-wick-mcp dead-code [--include-exported] [--repo <path>]",
       0,
       cmd_dead_code,
       {kRepo, {"--include-exported", V::None}}},
      {{"hot-spots"},
       2,
       false,
       "Usage: tarn-wick-mcp hot-spots [--limit <n>] [--repo <path>]",
       0,
       cmd_hot_spots,
       {kRepo, {"--limit", V::Count}}},
      {{"duplicates"},
       2,
       false,
       kDuplicatesUsage,
       0,
       cmd_duplicates,
       {kRepo, {"--threshold", V::Threshold}, {"--limit", V::Count}}},
      {{"status"}, 2, false, "Usage: tarn-wick-mcp status [--repo <path>]", 0, cmd_status, {kRepo}},
      {{"stats"}, 2, false, "Usage: tarn-wick-mcp stats [--repo <path>]", 0, cmd_stats, {kRepo}},
      {{"gain"}, 2, false, "Usage: tarn-wick-mcp gain [--repo <path>]", 0, cmd_gain, {kRepo}},
      {{"search"}, 3, false, kSearchUsage, 3, cmd_search, {kRepo, kJson}},
      {{"skeleton"}, 3, false, kSkeletonUsage, 3, cmd_skeleton, {kRepo, {"--detail", V::Detail}}},
      {{"analyze"},
       2,
       false,
       "Usage: tarn-wick-mcp analyze [<path>] [--repo <path>]",
       0,
       cmd_analyze,
       {kRepo}},
      {{"init"},
       2,
       false,
       "Usage: tarn-wick-mcp init [<path>] [--repo <path>]",
       0,
       cmd_init,
       {kRepo}},
      {{"discover"},
       2,
       false,
       "Usage: tarn-wick-mcp discover [--repo <path>]",
       0,
       cmd_discover,
       {kRepo}},
      {{"doctor"},
       2,
       false,
       "Usage: tarn-wick-mcp doctor [--json] [--repo <path>]",
       0,
       cmd_doctor,
       {kRepo, kJson}},
      {{"update", "self-update"},
       0,
       false,
       "Usage: tarn-wick-mcp update [--version <version>]",
       0,
       cmd_update,
       {{"--version", V::Text}}},
      {{"setup-agents"},
       2,
       false,
       kSetupUsage,
       0,
       cmd_setup_agents,
       {kRepo,
        {"--all", V::None},
        {"--claude", V::None},
        {"--cursor", V::None},
        {"--windsurf", V::None},
        {"--zed", V::None}},
       {"--all", "--claude", "--cursor", "--windsurf", "--zed"}},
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

const OptionSpec* find_option(const CommandRow& row, std::string_view arg) {
  for (const OptionSpec& option : row.options) {
    if (option.name == arg) return &option;
  }
  return nullptr;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// An argument written as an option: a dash and more.
bool is_option_like(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

// Whether "--help" or "-h" stands anywhere after the command word, also where an option's value
// is expected: the person asked for the usage, and nothing else is done.
bool asks_for_help(const std::vector<std::string>& args) {
  return std::any_of(args.begin() + std::min<size_t>(2, args.size()), args.end(),
                     [](const std::string& arg) { return is_help(arg); });
}

// What is wrong with an option's value; empty when nothing is.
std::string value_problem(const OptionSpec& option, std::string_view value) {
  switch (option.value) {
    case OptionValue::None:
    case OptionValue::Text:
      return {};
    case OptionValue::Count:
      if (text::parse_u64(value)) return {};
      return fmt::format("Invalid '{}': expected a whole number", option.name);
    case OptionValue::Threshold: {
      const std::optional<double> threshold = parse_float(value);
      if (threshold && *threshold >= 0.0 && *threshold <= 1.0) return {};
      return fmt::format("Invalid '{}': expected a number from 0 to 1", option.name);
    }
    case OptionValue::Detail:
      if (value == "minimal" || value == "standard" || value == "detailed" || value == "semantic") {
        return {};
      }
      return fmt::format("Invalid '{}': expected minimal, standard, detailed or semantic",
                         option.name);
  }
  return {};
}

// What is wrong with the options; empty when nothing is. An option the command does not take, an
// option without its value and an unreadable value are each a usage error.
std::string options_problem(const CommandRow& row, const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionSpec* option = find_option(row, arg);
    if (option == nullptr) {
      if (is_option_like(arg)) {
        return fmt::format("Unknown option: {}", text::visible_controls(arg));
      }
      continue;
    }
    if (option->value == OptionValue::None) continue;
    if (i + 1 == args.size()) return fmt::format("Missing value for '{}'", option->name);
    const std::string& value = args[++i];
    // A text value is never an option: "--version --bogus" names an unknown option, and
    // "--version --repo" a missing version.
    if (option->value == OptionValue::Text && is_option_like(value)) {
      if (find_option(row, value) != nullptr) {
        return fmt::format("Missing value for '{}'", option->name);
      }
      return fmt::format("Unknown option: {}", text::visible_controls(value));
    }
    if (std::string problem = value_problem(*option, value); !problem.empty()) return problem;
  }
  return {};
}

// The positional arguments a command takes after its word: those it needs, and the repository
// when it takes one at a position and `--repo` does not name it.
size_t positional_limit(const CommandRow& row, const std::vector<std::string>& args) {
  const size_t needed = row.min_args > 2 ? row.min_args - 2 : 0;
  if (row.repo_position == 0) return needed;
  const size_t before_repo = row.repo_position - 2;
  return has_flag(args, "--repo") ? before_repo : before_repo + 1;
}

// The first positional argument past the command's limit; empty when there is none.
std::string stray_argument(const CommandRow& row, const std::vector<std::string>& args) {
  const size_t limit = positional_limit(row, args);
  size_t seen = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    const OptionSpec* option = find_option(row, args[i]);
    if (option != nullptr) {
      if (option->value != OptionValue::None) ++i;
      continue;
    }
    if (++seen > limit) return args[i];
  }
  return {};
}

// The positional arguments 2 .. min_args-1 must exist and be non-empty; a row with switches of
// which one is needed must have one.
bool arguments_ok(const CommandRow& row, const std::vector<std::string>& args,
                  const std::vector<std::string>& positional) {
  if (positional.size() < row.min_args) return false;
  for (size_t i = 2; i < row.min_args; ++i) {
    if (positional[i].empty()) return false;
  }
  if (row.one_of.empty()) return true;
  return std::any_of(row.one_of.begin(), row.one_of.end(),
                     [&](std::string_view flag) { return has_flag(args, flag); });
}

// The usage error: what is wrong (when it says more than the usage line), then the usage line,
// on standard error; exit status 2.
int usage_error(const CommandRow& row, std::string_view problem) {
  std::string out;
  if (!problem.empty()) out = std::string(problem) + "\n";
  write_err(out + std::string(row.usage) + "\n");
  return kUsageExit;
}

// 0 for success; else the error printed on standard error and 1.
int exit_status(const CommandResult& result) {
  if (result) return 0;
  write_err(render_error(result.error()));
  return 1;
}

// `version` and `help` take nothing after their word but `--help`: anything else is a usage
// error with the command's own usage line.
int run_plain(std::string_view usage, std::string_view text, const std::vector<std::string>& args) {
  if (asks_for_help(args)) return exit_status(report::print(std::string(usage) + "\n"));
  if (args.size() > 2) {
    const std::string& extra = args[2];
    write_err(fmt::format("{}: {}\n{}\n",
                          is_option_like(extra) ? "Unknown option" : "Unexpected argument",
                          text::visible_controls(extra), usage));
    return kUsageExit;
  }
  return exit_status(report::print(std::string(text)));
}

}  // namespace

int run(const std::vector<std::string>& args) {
  const std::string command = args.size() < 2 ? "serve" : args[1];
  if (command == "version" || command == "--version" || command == "-v") {
    return run_plain("Usage: tarn-wick-mcp version", std::string(kVersionLine) + "\n", args);
  }
  if (command == "help" || is_help(command)) {
    return run_plain("Usage: tarn-wick-mcp help", usage_text(), args);
  }
  const CommandRow* row = find_row(command);
  if (row == nullptr) {
    write_err("Unknown command: " + text::visible_controls(command) + "\n" +
              std::string(usage_text()));
    return kUsageExit;
  }
  if (asks_for_help(args)) return exit_status(report::print(std::string(row->usage) + "\n"));
  if (std::string problem = options_problem(*row, args); !problem.empty()) {
    return usage_error(*row, problem);
  }
  if (!arguments_ok(*row, args, positional_arguments(args))) return usage_error(*row, {});
  if (std::string stray = stray_argument(*row, args); !stray.empty()) {
    return usage_error(*row, fmt::format("Unexpected argument: {}", text::visible_controls(stray)));
  }
  CommandArgs command_args{
      row->repo_position == 0 ? std::string() : get_repo_path(args, row->repo_position), &args};
  // A repository folder that is not there is named before the command runs, also where the
  // command only hands it on.
  if (row->repo_position != 0) {
    if (auto root = index::resolve_repo_root(command_args.root); !root) {
      return exit_status(fail(from_error(root.error())));
    }
  }
  if (row->logs) log::init_logging();
  return exit_status(row->handler(command_args));
}

}  // namespace tw::cli
