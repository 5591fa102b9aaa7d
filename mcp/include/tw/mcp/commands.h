// The console commands. Each takes what the dispatcher resolved for it and returns success or the
// general error; none prints its own failure (the dispatcher does, once).
#pragma once

#include "tw/mcp/cli.h"

#include <cstddef>
#include <cstdint>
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

/// Serves the repository over standard input and output until the connection ends; writes
/// nothing but protocol messages to standard output.
CommandResult cmd_serve(const CommandArgs& args);
/// Indexes the repository, refreshes the CLAUDE.md section and prints the counts.
CommandResult cmd_index(const CommandArgs& args);
/// Indexes and times the repository; prints a text or (with --json) a JSON report.
CommandResult cmd_bench(const CommandArgs& args);
/// Writes the configuration template, the CLAUDE.md section, the data folder and the .gitignore
/// entry.
CommandResult cmd_init(const CommandArgs& args);
/// Prints the skeleton of the file named by the third argument and the reduction line.
CommandResult cmd_skeleton(const CommandArgs& args);
/// Runs the search pipeline on the query (the first positional argument after the command) and
/// prints the intent, the capsule and the impact (with --json as one JSON object).
CommandResult cmd_search(const CommandArgs& args);

/// Prints the shortest call path between the symbols named by the third and fourth arguments
/// (at most "--depth" edges, 10 by default).
CommandResult cmd_trace(const CommandArgs& args);
/// Prints the boxed table of the symbols with the highest PageRank ("--limit", 20 by default).
CommandResult cmd_hot_spots(const CommandArgs& args);
/// Prints the boxed groups of duplicate functions ("--threshold" 0.8 and "--limit" 20 by
/// default).
CommandResult cmd_duplicates(const CommandArgs& args);
/// Prints a suggested [rules] section for .tarn-wick.toml (layers, conventions, entry points);
/// indexes the repository first when it has no index.
CommandResult cmd_analyze(const CommandArgs& args);

/// Prints the symbols nothing references (exported ones only with --include-exported), longest
/// first, in the report frame.
CommandResult cmd_dead_code(const CommandArgs& args);

/// Prints the file, node, edge and per-language counts of the index.
CommandResult cmd_status(const CommandArgs& args);
/// Prints the boxed codebase report: languages, kinds, PageRank leaders, large functions, tests.
CommandResult cmd_stats(const CommandArgs& args);
/// Prints the boxed estimate of the tokens saved, from the indexed line count.
CommandResult cmd_gain(const CommandArgs& args);

/// Prints how many Read, Grep and Glob calls the agent's logs under the home folder hold and what
/// replacing them could save; every reading problem only lowers the counts.
CommandResult cmd_discover(const CommandArgs& args);

/// Prints (or with --json writes as JSON) whether the executable is on PATH, the index exists and
/// which agents have a configuration in the repository.
CommandResult cmd_doctor(const CommandArgs& args);
/// Downloads the installer to a private file with curl and runs it with `sh`.
CommandResult cmd_update(const CommandArgs& args);
/// Runs the setup script of each chosen agent; ends the process with status 1 when none is chosen.
CommandResult cmd_setup_agents(const CommandArgs& args);

struct ClaudeMdOutcome;
/// Prints what `ensure_claude_md` did: the report on standard output, the warning on standard
/// error; the error of a failed write to standard output.
CommandResult print_claude_md_outcome(const ClaudeMdOutcome& outcome);

}  // namespace tw::cli
