// `doctor`, `update` and `setup-agents` with stub programs in a temporary folder: a stub curl and
// installer, stub setup scripts; nothing is downloaded or installed.
#include "tw/testing/unprivileged.h"

#include "console_fixture.h"
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace tw::cli::console_test {
namespace {

// Extends Console with two extra folders: a bin folder that becomes the whole PATH of the runs,
// and a tmp folder handed over as TMPDIR, so a test can check that the command leaves nothing
// behind there.
class Install : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    // Through path_env, bin is the only PATH entry, so a command such as curl is found only when a
    // test writes a stub for it here.
    fs::create_directories(dir_.path("bin"));
    fs::create_directories(dir_.path("tmp"));
    // The stubs' shell, reached through the PATH of the runs.
    fs::create_symlink("/bin/sh", dir_.path("bin/sh"));
  }

  // Writes an executable shell script.
  void script(const std::string& relative, const std::string& body, bool executable = true) const {
    // The body needs no interpreter line of its own, because one is put in front of it here.
    dir_.write(relative, "#!/bin/sh\n" + body);
    // fs::permissions replaces the mode. With executable set to false the owner keeps only read
    // and write, which gives a script that exists but cannot be started.
    fs::permissions(dir_.path(relative), executable
                                             ? fs::perms::owner_all
                                             : fs::perms::owner_read | fs::perms::owner_write);
  }

  // Replaces PATH entirely rather than adding to it, so the system's own programs are out of reach
  // and the "no curl" case is real.
  std::pair<std::string, std::string> path_env() const {
    return {"PATH", dir_.path("bin").string()};
  }
  // Points TMPDIR at the fixture's tmp folder, so tmp_is_empty can show that the downloaded
  // installer was removed after it ran.
  std::pair<std::string, std::string> tmp_env() const {
    return {"TMPDIR", dir_.path("tmp").string()};
  }

  bool tmp_is_empty() const { return fs::is_empty(dir_.path("tmp")); }
  // Returns an empty string when a stub never ran, so a missing log file fails the comparison
  // instead of throwing.
  std::string read_or_empty(const std::string& relative) const {
    return fs::exists(dir_.path(relative)) ? dir_.read(relative) : std::string();
  }
};

TEST_F(Install, DoctorText) {
  // Only the stubs folder is on PATH and no index exists. The output is masked before it is
  // compared, so the temporary folder's path does not make the golden file vary.
  const ProcessResult result = run({"doctor"}, {path_env()});
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  expect_golden("doctor_plain.out", masked(result.out));
}

TEST_F(Install, DoctorJson) {
  // Each setup step below turns one report field true: the Cursor config gives agents.cursor, the
  // stub executable on PATH gives binary_on_path, and index() gives index_exists.
  dir_.write("repo/.cursor/mcp.json", "{}");
  script("bin/tarn-wick-mcp", "exit 0\n");
  index();
  // "--json" before the positional root is a flag, not the root.
  const ProcessResult result = run({"doctor", "--json", repo().string()}, {path_env()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report, nlohmann::json::parse(R"({
    "agents": {"claude": false, "cursor": true, "vscode": false},
    "binary_on_path": true,
    "data_dir": ")" + (repo() / ".tarn-wick").string() +
                                          R"(",
    "index_exists": true,
    "repo": ")" + repo().string() + R"(",
    "version": "0.1.0"})"));
  // The raw output opens with "agents" and is indented by two spaces, which pins down the printed
  // layout and key order that the parsed comparison cannot see.
  EXPECT_EQ(result.out.substr(0, 16), "{\n  \"agents\": {\n");
}

TEST_F(Install, DoctorUsesTheDataFolderOfTheOtherCommands) {
  // One config value points outside the repository by a relative path and the other is absolute.
  // For both, doctor must report repo/.tarn-wick and find the index that index() has just written
  // there, so doctor and index agree on one folder.
  for (const char* data_dir : {"../elsewhere", "/tmp"}) {
    SCOPED_TRACE(data_dir);
    // Overwrites the config on each round, so only the current value is in effect.
    dir_.write("repo/.tarn-wick.toml", std::string("data_dir = \"") + data_dir + "\"\n");
    index();
    const ProcessResult result = run({"doctor", "--json"}, {path_env()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["data_dir"], (repo() / ".tarn-wick").string());
    EXPECT_EQ(report["index_exists"], true);
  }
  // The relative value was never resolved into a folder beside the repository, by index or by
  // doctor.
  EXPECT_FALSE(fs::exists(dir_.path("elsewhere")));
}

// The stub curl saves its arguments and writes an installer that saves its version variable.
constexpr std::string_view kCurl =
    "printf '%s\\n' \"$@\" > \"$LOGS/curl.args\"\n"
    "[ -n \"$CURL_STATUS\" ] && exit \"$CURL_STATUS\"\n"
    "while [ \"$1\" != -o ]; do shift; done\n"
    "printf 'printf \"%%s\" \"$TARN_WICK_VERSION\" > \"$LOGS/version\"\\nexit "
    "${INSTALL_STATUS:-0}\\n'"
    " > \"$2\"\n";

TEST_F(Install, UpdateDownloadsThenRunsTheInstallerWithItsVersion) {
  // The stub curl writes each argument on its own line to curl.args and exits with CURL_STATUS if
  // that is set. Otherwise it skips to "-o" and writes, at the path that follows, an installer.
  // That installer saves TARN_WICK_VERSION to the version log and exits with INSTALL_STATUS, or 0.
  script("bin/curl", std::string(kCurl));
  fs::create_directories(dir_.path("logs"));
  // Every stub reads LOGS to know where to write its logs.
  const std::pair<std::string, std::string> logs{"LOGS", dir_.path("logs").string()};
  struct Case {
    std::vector<std::string> args;
    std::string version;
  };
  // Three cases: an explicit version, the self-update spelling without a version (which the
  // installer sees as "latest"), and a version holding a quote and a semicolon.
  const Case cases[] = {
      {{"update", "--version", "1.2.3"}, "1.2.3"},
      {{"self-update"}, "latest"},
      {{"update", "--version", "it's; rm -rf ~"}, "it's; rm -rf ~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const ProcessResult result =
        run(c.args, {path_env(), tmp_env(), logs, {"TARN_WICK_INSTALL_URL", "-K/etc/passwd"}});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.out, "");
    // The version reaches the installer only through its environment variable. "it's; rm -rf ~"
    // comes back byte for byte, showing the shell never evaluated it.
    EXPECT_EQ(read_or_empty("logs/version"), c.version);
    const std::string args = read_or_empty("logs/curl.args");
    EXPECT_NE(args.find("--url\n-K/etc/passwd\n"), std::string::npos) << args;
    EXPECT_TRUE(tmp_is_empty());
    // The version log is deleted so that the next case cannot pass on a stale file. curl.args
    // needs no cleanup because ">" rewrites it on every run.
    fs::remove(dir_.path("logs/version"));
  }
}

TEST_F(Install, UpdateFailures) {
  fs::create_directories(dir_.path("logs"));
  const std::pair<std::string, std::string> logs{"LOGS", dir_.path("logs").string()};
  // No curl on the PATH.
  ProcessResult result = run({"update"}, {path_env(), tmp_env(), logs});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.err, "Error: update failed\n");
  EXPECT_TRUE(tmp_is_empty());

  script("bin/curl", std::string(kCurl));
  struct Case {
    std::string variable;
    bool installer_ran;
  };
  // CURL_STATUS makes the download fail before an installer exists, so no version log appears.
  // INSTALL_STATUS lets the installer run and then fail. The curl case has to run first: the
  // version log written in the installer case is never deleted, so it would still be there for a
  // later curl case.
  for (const Case& c : {Case{"CURL_STATUS", false}, Case{"INSTALL_STATUS", true}}) {
    SCOPED_TRACE(c.variable);
    result = run({"update"}, {path_env(), tmp_env(), logs, {c.variable, "22"}});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.err, "Error: update failed\n");
    EXPECT_EQ(fs::exists(dir_.path("logs/version")), c.installer_ran);
    EXPECT_TRUE(tmp_is_empty());
  }
}

// Each stub setup script saves its arguments and TARN_WICK_BINARY under its own name.
std::string setup_stub(const std::string& name, int status) {
  // Each argument is written followed by "|", so a single "--local" is logged as "--local|". The
  // binary path is written without a newline, and the script exits with the given status.
  return "printf '%s|' \"$@\" > \"$LOGS/" + name +
         "\"\nprintf '%s' \"$TARN_WICK_BINARY\" > \"$LOGS/" + name + ".binary\"\nexit " +
         std::to_string(status) + "\n";
}

TEST_F(Install, SetupAgentsRunsTheInstalledScripts) {
  fs::create_directories(dir_.path("logs"));
  const std::pair<std::string, std::string> logs{"LOGS", dir_.path("logs").string()};
  script("home/.tarn-wick/scripts/setup-claude.sh", setup_stub("claude", 0));
  script("home/.tarn-wick/scripts/setup-cursor.sh", setup_stub("cursor", 3));
  script("home/.tarn-wick/scripts/setup-zed.sh", setup_stub("zed", 0));
  // The repository's own scripts folder is never run unless named.
  script("repo/scripts/setup-claude.sh", setup_stub("untrusted", 0));

  ProcessResult result = run({"setup-agents", "--all"}, {logs});
  // A failed script fails the command, after every chosen script has run.
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.err, "Error: setup failed for Cursor\n");
  expect_golden("setup_agents_all.out", masked(result.out));
  // The logs show how each agent is called: Claude with --local, Cursor with --project, Zed with
  // the repository path. TARN_WICK_BINARY holds the canonical path of the executable under test.
  EXPECT_EQ(read_or_empty("logs/claude"), "--local|");
  EXPECT_EQ(read_or_empty("logs/claude.binary"), fs::canonical(TW_EXECUTABLE).string());
  EXPECT_EQ(read_or_empty("logs/cursor"), "--project|");
  EXPECT_EQ(read_or_empty("logs/zed"), repo().string() + "|");
  // Only the scripts under home/.tarn-wick/scripts ran. The copy in the repository's scripts
  // folder did not.
  EXPECT_FALSE(fs::exists(dir_.path("logs/untrusted")));

  // The folder is handed on as written; it must be there.
  fs::create_directories(dir_.path("other"));
  // Only Zed is chosen here, so the command succeeds. The --repo value reaches the script exactly
  // as given.
  result = run({"setup-agents", "--zed", "--repo", dir_.path("other").string()}, {logs});
  EXPECT_EQ(result.out, "Zed: ok\n");
  EXPECT_EQ(read_or_empty("logs/zed"), dir_.path("other").string() + "|");
  EXPECT_EQ(result.exit_code, 0) << describe(result);
}

// A script folder named by a relative path would run what the current folder (a cloned
// repository) holds: it is refused. An empty value counts as unset.
TEST_F(Install, SetupAgentsNeverRunsTheCurrentFoldersScripts) {
  fs::create_directories(dir_.path("logs"));
  const std::pair<std::string, std::string> logs{"LOGS", dir_.path("logs").string()};
  // Both untrusted stubs sit where ".", "scripts" or "./scripts" would lead if they were resolved
  // inside the repository, so any such lookup would show up in the untrusted log.
  script("repo/setup-claude.sh", setup_stub("untrusted", 0));
  script("repo/scripts/setup-claude.sh", setup_stub("untrusted", 0));
  script("home/.tarn-wick/scripts/setup-claude.sh", setup_stub("claude", 0));
  struct Case {
    const char* value;
    int exit_code;
    const char* out;
    const char* err;
  };
  // The empty value falls back to the home scripts folder and succeeds. Each relative value is
  // refused with exit 1 before anything starts.
  const Case kCases[] = {
      {"", 0, "Claude: ok\n", ""},
      {".", 1, "", "Error: TARN_WICK_SCRIPT_DIR is not an absolute path: .\n"},
      {"scripts", 1, "", "Error: TARN_WICK_SCRIPT_DIR is not an absolute path: scripts\n"},
      {"./scripts", 1, "", "Error: TARN_WICK_SCRIPT_DIR is not an absolute path: ./scripts\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const ProcessResult result =
        run({"setup-agents", "--claude"}, {logs, {"TARN_WICK_SCRIPT_DIR", c.value}});
    EXPECT_EQ(result.exit_code, c.exit_code) << describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(read_or_empty("logs/untrusted"), "");
  // The Claude log comes only from the empty-value case; the refused cases ran nothing.
  EXPECT_EQ(read_or_empty("logs/claude"), "--local|");
}

TEST_F(Install, SetupAgentsNeedsAnAbsoluteHome) {
  fs::create_directories(dir_.path("logs"));
  const std::pair<std::string, std::string> logs{"LOGS", dir_.path("logs").string()};
  // Scripts a cloned repository could carry, where a home folder taken as relative would lead.
  script("repo/~/.tarn-wick/scripts/setup-claude.sh", setup_stub("tilde", 0));
  script("repo/home/.tarn-wick/scripts/setup-claude.sh", setup_stub("relative", 0));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset_env;
  };
  // HOME is unset, set to an empty string, or set to the relative "home". All three must give the
  // same error, and nothing may be printed on stdout.
  const Case kCases[] = {
      {"unset", {logs}, {"HOME"}},
      {"empty", {logs, {"HOME", ""}}, {"HOME"}},
      {"relative", {logs, {"HOME", "home"}}, {"HOME"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run({"setup-agents", "--claude"}, c.env, c.unset_env);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.err,
              "Error: cannot find the setup scripts: HOME is not an absolute path; set HOME or "
              "TARN_WICK_SCRIPT_DIR\n");
    EXPECT_EQ(result.out, "");
  }
  // Neither of the scripts planted in the repository was started in any case.
  EXPECT_FALSE(fs::exists(dir_.path("logs/tilde")));
  EXPECT_FALSE(fs::exists(dir_.path("logs/relative")));
}

TEST_F(Install, StartedProgramsDieOfABrokenPipeAsUsual) {
  fs::create_directories(dir_.path("logs"));
  // The script saves the masks of ignored and blocked signals the kernel reports for it.
  script(
      "home/.tarn-wick/scripts/setup-claude.sh",
      "while read -r name value; do\n"
      "  case \"$name\" in SigIgn:|SigBlk:) printf '%s\\n' \"$value\" >> \"$LOGS/masks\";; esac\n"
      "done < /proc/self/status\n");
  const ProcessResult result =
      run({"setup-agents", "--claude"}, {{"LOGS", dir_.path("logs").string()}});
  ASSERT_EQ(result.out, "Claude: ok\n") << describe(result);
  const std::string masks = read_or_empty("logs/masks");
  // The size 34 is two values of 16 hexadecimal digits, each followed by a newline.
  ASSERT_EQ(masks.size(), 34u) << masks;  // two lines of 16 hexadecimal digits
  // Bit n-1 of a mask stands for signal n. On Linux, SIGPIPE is 13, so this is 1 << 12, which is
  // 0x1000.
  constexpr uint64_t kPipeBit = uint64_t{1} << (SIGPIPE - 1);
  // The SIGPIPE bit must be clear on both lines, so a script that writes to a closed pipe is ended
  // by the signal in the usual way.
  EXPECT_EQ(std::stoull(masks.substr(0, 16), nullptr, 16) & kPipeBit, 0u) << "ignored";
  EXPECT_EQ(std::stoull(masks.substr(17, 16), nullptr, 16) & kPipeBit, 0u) << "blocked";
}

// Root enters every folder: the command runs as an unprivileged user. A script folder it may not
// enter can hold the script, so the script is started and the system's error ends the command; it
// is not reported missing.
TEST_F(Install, SetupAgentsStartsAScriptItCannotTellIsMissing) {
  script("home/.tarn-wick/scripts/setup-claude.sh", "exit 0\n");
  // The run is moved to an unprivileged user because root can enter a folder with mode 0 anyway,
  // which would hide the case being tested.
  testing::give_to_unprivileged(dir_.root());
  const fs::path folder = dir_.path("home/.tarn-wick/scripts");
  ::chmod(folder.c_str(), 0);
  const std::string failure = testing::run_unprivileged([&]() -> std::string {
    const ProcessResult result = run({"setup-agents", "--claude"});
    const bool refused = result.exit_code == 1 && result.out.empty() &&
                         result.err == "Error: IO error: Permission denied (os error 13)\n";
    return refused ? std::string() : describe(result);
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(failure, "");
}

TEST_F(Install, SetupAgentsMissingUnstartableAndUsage) {
  fs::create_directories(dir_.path("empty"));
  // With an empty script folder and --all, every agent is reported missing. The command fails, and
  // its error names the folder.
  ProcessResult result =
      run({"setup-agents", "--all"}, {{"TARN_WICK_SCRIPT_DIR", dir_.path("empty").string()}});
  // Nothing set up is a failure.
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  expect_golden("setup_agents_missing.out", masked(result.out));
  EXPECT_EQ(masked(result.err), "Error: nothing was set up: no setup script in <DIR>/empty\n");

  // A script is never looked up on PATH.
  script("bin/setup-claude.sh", "exit 0\n");
  result = run({"setup-agents", "--claude"}, {path_env(), {"TARN_WICK_SCRIPT_DIR", ""}});
  EXPECT_EQ(masked(result.out),
            "Claude: script missing at <DIR>/home/.tarn-wick/scripts/setup-claude.sh\n")
      << describe(result);
  EXPECT_EQ(result.exit_code, 1);

  // A Claude script that exists but cannot be started ends the command with the system's error,
  // and no status line is printed for either agent. A script that runs and exits nonzero behaves
  // differently: there, every chosen script still runs.
  script("home/.tarn-wick/scripts/setup-claude.sh", "exit 0\n", /*executable=*/false);
  script("home/.tarn-wick/scripts/setup-cursor.sh", "exit 0\n");
  result = run({"setup-agents", "--claude", "--cursor"});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: IO error: Permission denied (os error 13)\n");

  // --repo without any agent flag is a usage error, which exits with 2.
  result = run({"setup-agents", "--repo", "/p"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Usage: tarn-wick-mcp setup-agents --all|--claude|--cursor|--windsurf|--zed [--repo "
            "<path>]\n");
}

}  // namespace
}  // namespace tw::cli::console_test
