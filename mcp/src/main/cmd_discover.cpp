// `discover`: counts the Read, Grep and Glob calls in the agent's conversation logs under the home
// folder and prints what replacing them could save. Reads outside any repository, so it keeps its
// own guard: each folder is entered once (links to folders may form cycles) and only regular
// files are read, without blocking and up to a bound.
#include "tw/core/safe_file.h"
#include "tw/mcp/ansi.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tw::cli {

namespace {

namespace fs = std::filesystem;
using report::bold;
using report::side;

// Far above any real conversation log; a larger file is counted and skipped.
constexpr uint64_t kMaxLogBytes = uint64_t{512} << 20;

struct Tool {
  std::string_view quoted;  // the tool's name in double quotes
  uint64_t tokens_per_call;
  double replaceable;
  uint64_t saved_per_call;
  std::string_view row;  // the replacement row, with the padding before the count
};

constexpr std::array<Tool, 3> kTools = {{
    {"\"Read\"", 2000, 0.6, 1400, "   Read -> get_skeleton/smart_read   "},
    {"\"Grep\"", 500, 0.4, 325, "   Grep -> run_pipeline/search       "},
    {"\"Glob\"", 200, 0.3, 100, "   Glob -> batch_file_summary        "},
}};

struct Counts {
  std::array<uint64_t, 3> calls{};
  uint64_t files = 0;
};

// A line counts once per tool that it names in quotes; the `"name":"Read"` form contains the
// quoted word too.
void count_lines(std::string_view content, Counts& counts) {
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    for (size_t i = 0; i < kTools.size(); ++i) {
      if (line.find(kTools[i].quoted) != std::string_view::npos) ++counts.calls[i];
    }
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
}

// Walks the folder tree below `top` without recursion. Folders reached through links are entered
// too, each (device, inode) once; unreadable folders and files are passed over silently.
void scan_dir(const fs::path& top, Counts& counts) {
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<fs::path> pending = {top};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (!visited.emplace(info.st_dev, info.st_ino).second) continue;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const fs::path& path = entries->path();
      struct stat entry {};
      if (::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        pending.push_back(path);
        continue;
      }
      if (path.extension() != ".jsonl") continue;
      ++counts.files;
      if (auto content = safe_file::read_named_text(path, kMaxLogBytes))
        count_lines(*content, counts);
    }
  }
}

std::string no_logs_report() {
  return "\n" + report::frame_top("TarnWick Discover", 39) + side() +
         side(" No Claude Code conversation logs found.") + side() +
         side(" This command analyzes your Claude Code sessions to find") +
         side(" opportunities where TarnWick tools could replace Read,") +
         side(" Grep, and Glob calls -- saving tokens and improving") +
         side(" code understanding accuracy.") + side() +
         side(" Expected location: ~/.claude/projects/") + report::frame_bottom();
}

std::string usage_report(const Counts& counts) {
  static constexpr std::array<std::string_view, 3> kNames = {"Read", "Grep", "Glob"};
  const std::string green(text(AnsiCode::kGreen));
  const std::string reset(text(AnsiCode::kReset));
  uint64_t total_calls = 0;
  uint64_t total_tokens = 0;
  uint64_t total_replaceable = 0;
  uint64_t saved = 0;
  std::string usage;
  std::string replaceable_rows;
  for (size_t i = 0; i < kTools.size(); ++i) {
    const Tool& tool = kTools[i];
    const uint64_t calls = counts.calls[i];
    const uint64_t tokens = calls * tool.tokens_per_call;
    const auto replaceable = static_cast<uint64_t>(static_cast<double>(calls) * tool.replaceable);
    total_calls += calls;
    total_tokens += tokens;
    total_replaceable += replaceable;
    saved += replaceable * tool.saved_per_call;
    usage += side(fmt::format("   {}   {:>6} calls  (~{:>8} tokens)", kNames[i], calls, tokens));
    const double percent =
        calls == 0 ? 0.0 : static_cast<double>(replaceable) / static_cast<double>(calls) * 100.0;
    replaceable_rows +=
        side(fmt::format("{}{:>5} calls  ({}%)", tool.row, replaceable, report::fixed(percent, 0)));
  }
  std::string out = "\n" + report::frame_top("TarnWick Discover", 39);
  out += side(fmt::format(" Scanned {} conversation logs in ~/.claude/projects/", counts.files));
  out += side() + side(" " + bold("Tool Usage Found:")) + usage;
  out += side(fmt::format("   {}Total  {:>6} calls  (~{:>8} tokens){}", text(AnsiCode::kBold),
                          total_calls, total_tokens, reset));
  out += side() + side(" " + bold("Replaceable by TarnWick:")) + replaceable_rows;
  out += side() + side(" " + bold("Potential Savings:"));
  out += side(fmt::format("   {} calls replaceable -> ~{}{}{} tokens saved", total_replaceable,
                          green, saved, reset));
  if (total_tokens > 0) {
    const double ratio = static_cast<double>(saved) / static_cast<double>(total_tokens);
    out += side("   " + report::progress_bar(ratio, 30) + "  " + green +
                report::fixed(ratio * 100.0, 0) + "%" + reset);
  }
  return out + report::frame_bottom() + "\n";
}

}  // namespace

CommandResult cmd_discover(const CommandArgs&) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) {
    return report::print(std::string(text(AnsiCode::kYellow)) +
                         "Could not determine home directory." +
                         std::string(text(AnsiCode::kReset)) + "\n");
  }
  const fs::path logs = fs::path(home) / ".claude" / "projects";
  std::error_code error;
  if (fs::symlink_status(logs, error).type() == fs::file_type::not_found || error) {
    return report::print(no_logs_report());
  }
  Counts counts;
  scan_dir(logs, counts);
  return report::print(usage_report(counts));
}

}  // namespace tw::cli
