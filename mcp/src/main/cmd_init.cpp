#include "tw/core/data_dir.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/mcp/claude_md.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include <cstdio>
#include <fmt/format.h>

namespace tw::cli {

namespace {

constexpr std::string_view kConfigName = ".tarn-wick.toml";
constexpr std::string_view kGitignoreBlock = "\n# TarnWick data\n.tarn-wick/\n";

std::string shown(const std::filesystem::path& path) {
  return text::visible_controls(path.native());
}

// An I/O failure on one file, naming it.
CliError file_error(const std::filesystem::path& path, const Error& error) {
  return CliError{fmt::format("IO error: {}: {}", shown(path), error.message), {}};
}

// Leaves the file as it is, with a warning on standard error.
CommandResult warn_skipped(const std::filesystem::path& file, const Error& error) {
  std::fprintf(stderr, "Warning: could not update %s: %s\n", shown(file).c_str(),
               error.message.c_str());
  return {};
}

// Appends the data folder to an existing .gitignore. One that is a link, or that shares its file
// with other names, is left alone with a warning.
CommandResult append_to_gitignore(const safe_file::Root& dir, const std::filesystem::path& root) {
  constexpr std::string_view kName = ".gitignore";
  const std::filesystem::path file = root / kName;
  Result<std::string> text = safe_file::read_setting_text(dir, kName);
  if (!text && safe_file::is_missing(text.error())) return {};
  if (!text && text.error().message == safe_file::kOutsideRoot)
    return warn_skipped(file, text.error());
  if (!text) return fail(file_error(file, text.error()));
  if (text->find(".tarn-wick/") != std::string::npos) return {};
  if (auto appended = safe_file::append(dir, kName, kGitignoreBlock); !appended) {
    if (appended.error().message == safe_file::kHardLinked ||
        appended.error().message == safe_file::kThroughLink) {
      return warn_skipped(file, appended.error());
    }
    return fail(file_error(file, appended.error()));
  }
  return report::print("Added .tarn-wick/ to .gitignore\n");
}

}  // namespace

CommandResult print_claude_md_outcome(const ClaudeMdOutcome& outcome) {
  if (!outcome.warning.empty()) std::fprintf(stderr, "%s\n", outcome.warning.c_str());
  if (outcome.report.empty()) return {};
  return report::print(outcome.report + "\n");
}

CommandResult cmd_init(const CommandArgs& args) {
  const std::filesystem::path root(args.root);
  const std::filesystem::path config_path = root / kConfigName;
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  if (!dir) return fail(file_error(root, dir.error()));
  // A link named .tarn-wick.toml counts by its target; nothing is written through one that
  // dangles.
  Result<std::string> target = safe_file::resolve(*dir, kConfigName);
  if (!target) return fail(file_error(config_path, target.error()));
  if (safe_file::exists_no_follow(*dir, *target)) {
    return report::print(fmt::format(".tarn-wick.toml already exists at {}\n", shown(config_path)));
  }
  if (auto written = safe_file::write(*dir, kConfigName, Config::generate_default_config());
      !written) {
    return fail(file_error(config_path, written.error()));
  }
  TW_RETURN_IF_ERROR(
      report::print(fmt::format("Created .tarn-wick.toml at {}\n", shown(config_path))));
  const Config config = Config::load(root);
  TW_RETURN_IF_ERROR(print_claude_md_outcome(ensure_claude_md(root, config)));
  if (auto made = prepare_data_dir(root, config.data_dir); !made) {
    return fail(from_error(made.error()));
  }
  return append_to_gitignore(*dir, root);
}

}  // namespace tw::cli
