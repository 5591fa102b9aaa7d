// `doctor`, `update` and `setup-agents`: the installation around the index. They locate and start
// the shell, curl, the installer and the agents' setup scripts, and report how those ended.
#include "tw/core/child_process.h"
#include "tw/core/config.h"
#include "tw/core/data_dir.h"
#include "tw/core/presence.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/mcp/version.h"
#include "tw/store/db.h"

#include "open_index.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace tw::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultInstallUrl =
    "https://github.com/tarn-wick/tarn-wick-mcp/releases/latest/download/install.sh";

std::string shown(const fs::path& path) { return text::to_valid_utf8(path.native()); }
// A path in console text: control characters shown visibly.
std::string printed(const fs::path& path) { return text::visible_controls(path.native()); }

// An environment variable that is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

constexpr std::string_view kNoScriptDir =
    "cannot find the setup scripts: HOME is not an absolute path; set HOME or "
    "TARN_WICK_SCRIPT_DIR";

CliError update_failed() { return CliError{"update failed", {}}; }

// A private temporary file (mode 0600 from mkstemp), removed with the object.
class TempFile {
 public:
  static std::optional<TempFile> create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp")) +
        "/tarn-wick-install-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return TempFile(std::move(pattern));
  }
  TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct Agent {
  std::string_view label;
  std::string_view flag;
  std::string_view script;
  bool takes_root;  // the root is the script's argument; else `argument`
  std::string_view argument;
};

constexpr std::array<Agent, 4> kAgents = {{
    {"Claude", "--claude", "setup-claude.sh", false, "--local"},
    {"Cursor", "--cursor", "setup-cursor.sh", false, "--project"},
    {"Windsurf", "--windsurf", "setup-windsurf.sh", true, {}},
    {"Zed", "--zed", "setup-zed.sh", true, {}},
}};

// The installed scripts: TARN_WICK_SCRIPT_DIR when set and not empty, else "scripts" under
// ".tarn-wick" in the home folder. Either must be an absolute path: the current directory is never
// searched, since a cloned repository's scripts would run.
Result<fs::path, CliError> script_dir() {
  if (auto named = env_text("TARN_WICK_SCRIPT_DIR"); named && !named->empty()) {
    if (named->front() != '/') {
      return fail(CliError{
          fmt::format("TARN_WICK_SCRIPT_DIR is not an absolute path: {}", printed(*named)), {}});
    }
    return fs::path(*named);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return fail(CliError{std::string(kNoScriptDir), {}});
  return fs::path(home) / ".tarn-wick" / "scripts";
}

// The whole-content check of the index, which no other command pays for on every open: damage it
// finds is a warning on standard error, the report itself keeping its lines.
void warn_if_damaged(const fs::path& db_path) {
  Result<Database, DbError> db = Database::open_existing(db_path);
  Result<void, DbError> checked =
      db ? db->check_content() : Result<void, DbError>(fail(db.error()));
  if (checked || !(checked.error().is_unusable_file() || checked.error().is_damage())) return;
  // Damage in the rows or pages, which the next open would not look for unless told.
  if (db && checked.error().is_damage()) mark_for_repair(db_path);
  std::fprintf(
      stderr,
      "Warning: index database %s is damaged; run 'tarn-wick-mcp index' to rebuild it (%s)\n",
      printed(db_path).c_str(), to_string(checked.error()).c_str());
}

}  // namespace

CommandResult cmd_doctor(const CommandArgs& args) {
  const fs::path root(args.root);
  Result<int> check = child_process::run(
      {.argv = {"sh", "-c", "command -v tarn-wick-mcp >/dev/null 2>&1"}, .search_path = true});
  const bool binary_on_path = check && *check == 0;
  const Config config = Config::load(root);
  // The folder every other command uses: a data_dir leading out of the root means the default.
  Result<fs::path> located = locate_data_dir(root, config.data_dir);
  const fs::path data_dir = located ? *located : root / config::default_data_dir();
  const fs::path db_path = data_files::index_db(data_dir);
  const bool index_exists = presence_at(db_path) == Presence::Present;
  if (index_exists) warn_if_damaged(db_path);
  const bool claude = presence_at(root / ".claude" / "settings.json") == Presence::Present;
  const bool cursor = presence_at(root / ".cursor" / "mcp.json") == Presence::Present;
  const bool vscode = presence_at(root / ".vscode" / "mcp.json") == Presence::Present;

  if (!has_flag(*args.args, "--json")) {
    return report::print(fmt::format(
        "TarnWick doctor\n  Version: {}\n  Repo: {}\n  Binary on PATH: {}\n  Index exists: {}\n"
        "  Claude config: {}\n  Cursor config: {}\n  VS Code config: {}\n",
        TW_VERSION, printed(root), binary_on_path, index_exists, claude, cursor, vscode));
  }
  const nlohmann::json report = {
      {"agents", {{"claude", claude}, {"cursor", cursor}, {"vscode", vscode}}},
      {"binary_on_path", binary_on_path},
      {"data_dir", shown(data_dir)},
      {"index_exists", index_exists},
      {"repo", shown(root)},
      {"version", TW_VERSION},
  };
  return report::print(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

CommandResult cmd_update(const CommandArgs& args) {
  const std::string version = get_flag(*args.args, "--version").value_or("latest");
  const std::string url =
      env_text("TARN_WICK_INSTALL_URL").value_or(std::string(kDefaultInstallUrl));
  std::optional<TempFile> script = TempFile::create();
  if (!script) return fail(from_error(Error::io(errno)));
  // The download lands in a private file first, so a failed one never runs a partial script.
  Result<int> download = child_process::run(
      {.argv = {"curl", "-fsSL", "-o", script->path(), "--url", url}, .search_path = true});
  if (!download || *download != 0) return fail(update_failed());
  Result<int> install = child_process::run({.argv = {"sh", script->path()},
                                            .env = {{"TARN_WICK_VERSION", version}},
                                            .search_path = true});
  if (!install) return fail(from_error(install.error()));
  if (*install != 0) return fail(update_failed());
  return {};
}

CommandResult cmd_setup_agents(const CommandArgs& args) {
  const std::vector<std::string>& argv = *args.args;
  const bool all = has_flag(argv, "--all");
  std::vector<const Agent*> chosen;
  for (const Agent& agent : kAgents) {
    if (all || has_flag(argv, agent.flag)) chosen.push_back(&agent);
  }
  std::error_code error;
  const fs::path binary = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail(from_error(Error::io(error.value())));
  TW_TRY(folder, script_dir());
  const std::string root = text::to_valid_utf8(args.root);
  std::vector<std::string_view> failed;
  size_t set_up = 0;
  for (const Agent* agent : chosen) {
    const fs::path script = folder / agent->script;
    // A folder that may not be entered can hold the script: starting it tells why it fails.
    if (presence_at(script) == Presence::Absent) {
      TW_RETURN_IF_ERROR(
          report::print(fmt::format("{}: script missing at {}\n", agent->label, printed(script))));
      continue;
    }
    const std::string argument = agent->takes_root ? root : std::string(agent->argument);
    Result<int> status = child_process::run(
        {.argv = {script.native(), argument}, .env = {{"TARN_WICK_BINARY", shown(binary)}}});
    if (!status) return fail(from_error(status.error()));
    TW_RETURN_IF_ERROR(
        report::print(fmt::format("{}: {}\n", agent->label, *status == 0 ? "ok" : "failed")));
    if (*status == 0) {
      ++set_up;
    } else {
      failed.push_back(agent->label);
    }
  }
  if (!failed.empty()) {
    return fail(CliError{fmt::format("setup failed for {}", fmt::join(failed, ", ")), {}});
  }
  if (set_up == 0) {
    return fail(
        CliError{fmt::format("nothing was set up: no setup script in {}", printed(folder)), {}});
  }
  return {};
}

}  // namespace tw::cli
