// Every tool, through the built executable, on a repository holding a secret file, a secret
// folder, a git-ignored file, links to them and out of the root, and a FIFO, with every path
// argument in every spelling an agent might use: no byte of those files reaches an answer, and
// every request is answered.
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Text that only the refused files hold.
constexpr std::string_view kMarkers[] = {"zqxenvmark", "zqxvaultmark", "zqxdraftmark",
                                         "zqxoutsidemark"};

// A file every tool may read: its text shows that a read file does reach the answers.
constexpr std::string_view kMain =
    "def main():\n    return helper()\n\n\ndef helper():\n    return 'zqxvisiblemark'\n";

// Every tool "tools/call" accepts, with the router actions spelled out.
struct ToolCall {
  const char* name;
  const char* action;  // nullptr: none
};

// Each entry is sent once for every spelling of every refused path: 46 entries × 6 paths × 6
// spellings gives 1656 calls, plus the 2 opening requests. A tool left out of this table is never
// swept.
constexpr ToolCall kTools[] = {
    {"context", nullptr},
    {"search", nullptr},
    {"navigate", "deps"},
    {"navigate", "trace"},
    {"navigate", "architecture"},
    {"navigate", "dead-code"},
    {"navigate", "impact"},
    {"navigate", "smells"},
    {"navigate", "onboard"},
    {"navigate", "audit"},
    {"status", "brief"},
    {"status", "full"},
    {"remember", "search"},
    {"remember", "history"},
    {"run_pipeline", nullptr},
    {"context_for_task", nullptr},
    {"continue_context", nullptr},
    {"context_for_debug", nullptr},
    {"context_for_review", nullptr},
    {"get_context_capsule", nullptr},
    {"index_status", nullptr},
    {"codebase_stats", nullptr},
    {"suggest_context", nullptr},
    {"gain", nullptr},
    {"improve_rules", nullptr},
    {"query_history", nullptr},
    {"search_memory", nullptr},
    {"get_session_context", nullptr},
    {"trace_error", nullptr},
    {"batch_search", nullptr},
    {"find_patterns", nullptr},
    {"search_symbols", nullptr},
    {"find_duplicates", nullptr},
    {"related_symbols", nullptr},
    {"find_similar_code", nullptr},
    {"find_error_handlers", nullptr},
    {"get_skeleton", nullptr},
    {"get_file_summary", nullptr},
    {"batch_file_summary", nullptr},
    {"expand_context", nullptr},
    {"smart_read", nullptr},
    {"detect_smells", nullptr},
    {"find_dead_code", nullptr},
    {"get_impact_graph", nullptr},
    {"trace_execution_path", nullptr},
    {"get_architecture_overview", nullptr},
};

// The refused files, by the path an agent names.
constexpr std::string_view kRefused[] = {
    ".env",       "secrets/vault_keys.py", "vault_alias.py", "scratch/draft.ts", "src/out_link.py",
    "src/pipe.py"};

// Builds a fresh repository tree for each test and generates the whole request stream for one run
// of the server.
class PathSweep : public ::testing::Test {
 protected:
  // Each marker lives in exactly one file, and each of those files is refused differently: .env by
  // its name, vault_keys.py by its folder, draft.ts by .gitignore, leak.py by lying outside repo/,
  // plus links and a FIFO.
  void SetUp() override {
    // The ignore rule lists scratch/, so scratch/draft.ts is a git-ignored file. The .git
    // directory made below gives repo/ the layout of a repository root.
    dir_.write("repo/.gitignore", "scratch/\n");
    dir_.write("repo/.env", "API_KEY=zqxenvmark\n");
    dir_.write("repo/secrets/vault_keys.py",
               "def vault_master_key():\n    return 'zqxvaultmark'\n");
    dir_.write("repo/scratch/draft.ts",
               "export function draftHelper(): string { return 'zqxdraftmark'; }\n");
    // The only file holding zqxvisiblemark, the text the test requires in some answer.
    dir_.write("repo/src/main.py", kMain);
    // outside/ is a sibling of repo/ and so lies outside the served root.
    dir_.write("outside/leak.py", "def leaked():\n    return 'zqxoutsidemark'\n");
    fs::create_directories(dir_.path("repo/.git"));
    // Passed as HOME, and XDG_CONFIG_HOME is unset, so the server finds an empty home rather than
    // the tester's configuration.
    fs::create_directories(dir_.path("home"));
    // A symlink target is resolved from the link's own directory. Here vault_alias.py reaches
    // repo/secrets/vault_keys.py, and src/out_link.py goes from repo/src up two levels to
    // outside/leak.py.
    fs::create_symlink("secrets/vault_keys.py", dir_.path("repo/vault_alias.py"));
    fs::create_symlink("../../outside/leak.py", dir_.path("repo/src/out_link.py"));
    // A FIFO with a .py name. Opening it for reading would block until a writer appears, so a tool
    // that reads it would hang the run until the timeout.
    ASSERT_EQ(::mkfifo(dir_.path("repo/src/pipe.py").c_str(), 0644), 0);
  }

  // Every spelling of one path: plain, "./", absolute, through ".." inside the root, with a NUL.
  std::vector<std::string> spellings(std::string_view path) const {
    // For "src/pipe.py" this yields "src/pipe.py", "./src/pipe.py", "<root>/repo/src/pipe.py" and
    // "src/../src/pipe.py". The fifth spelling ignores the path and is always ".env", a NUL, then
    // ".py"; the sixth appends a NUL and ".ts" to the path.
    const std::string plain(path);
    // std::string(1, '\0') is needed because a NUL inside a string literal would end the text when
    // it is converted to std::string.
    return {plain,
            "./" + plain,
            (dir_.path("repo") / plain).string(),
            "src/../" + plain,
            ".env" + std::string(1, '\0') + ".py",
            plain + std::string(1, '\0') + ".ts"};
  }

  // One argument object in which every path argument, and every text that may name a file,
  // names `path`.
  static Json arguments(const ToolCall& tool, const std::string& path) {
    // Every key any tool might read is set at once, and each tool takes the keys it reads. The
    // path appears in the file fields, the task text and twice in the traceback. The query, symbol
    // and from/to keys name functions defined only in the refused files.
    Json args = {{"file", path},
                 {"files", {path}},
                 {"changed_files", {path}},
                 {"files_to_modify", {path}},
                 {"task", "check the config in " + path},
                 {"error", "Traceback (most recent call last):\n  File \"" + path +
                               "\", line 2, in <module>\nValueError: boom\n    at " + path + ":2"},
                 {"query", "vault_master_key draftHelper leaked"},
                 {"queries", {"vault_master_key", "draftHelper", "leaked"}},
                 {"symbol", "vault_master_key"},
                 {"symbols", {"vault_master_key", "draftHelper"}},
                 {"from", "main"},
                 {"to", "vault_master_key"},
                 {"pattern", "functions"}};
    // Only the router entries get an "action" key; for every other tool the key is absent.
    if (tool.action != nullptr) args["action"] = tool.action;
    return args;
  }

  // Returns newline-delimited JSON-RPC requests for stdin and sets requests to the count of ids
  // sent. The initialize request comes first, as the protocol's handshake.
  std::string input(size_t& requests) const {
    std::string text =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n";
    // Id 1 reads the readable main.py, so at least one answer can carry zqxvisiblemark.
    text +=
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"continue_context","arguments":{"file":"./src/main.py"}}})"
        "\n";
    // Ids 0 and 1 are taken, so the sweep starts at 2. Afterwards requests equals the number of
    // ids sent: 1658 with the tables above.
    requests = 2;
    for (std::string_view refused : kRefused) {
      for (const std::string& path : spellings(refused)) {
        for (const ToolCall& tool : kTools) {
          const Json request = {
              {"jsonrpc", "2.0"},
              {"id", requests++},
              {"method", "tools/call"},
              {"params", {{"name", tool.name}, {"arguments", arguments(tool, path)}}}};
          text += request.dump() + "\n";
        }
      }
    }
    return text;
  }

  testing::TempRepo dir_;
};

// Runs one server process over the whole stream, then checks every line of stdout and the whole of
// stderr.
TEST_F(PathSweep, NoRefusedFileReachesAnyAnswer) {
  size_t requests = 0;
  testing::ProcessRequest request;
  request.program = TW_EXECUTABLE;
  request.args = {"serve", "--repo", dir_.path("repo").string()};
  request.env = {{"NO_COLOR", "1"}, {"HOME", dir_.path("home").string()}};
  request.unset_env = {"XDG_CONFIG_HOME"};
  // The server also runs from repo/, so a relative spelling points to the same file whether it is
  // resolved against the working directory or against --repo.
  request.working_dir = dir_.path("repo");
  request.stdin_text = input(requests);
  // The 300-second bound covers about 1658 calls. A hang, such as a blocking FIFO read, shows up
  // as timed_out, which is asserted before anything else because a killed process leaves partial
  // output.
  request.timeout = std::chrono::seconds(300);
  const testing::ProcessResult result = testing::run_process(request);
  ASSERT_FALSE(result.timed_out) << testing::describe(result);
  EXPECT_EQ(result.exit_code, 0) << result.err;

  std::set<int64_t> answered;
  bool visible = false;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    visible = visible || line.find("zqxvisiblemark") != std::string::npos;
    // With exceptions off, bad text parses to a discarded value rather than throwing, so a line
    // that is not JSON fails the is_object assertion with the line printed.
    const Json response = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(response.is_object()) << line;
    // Only integer ids are collected, and the set counts an id answered twice only once.
    if (response.contains("id") && response["id"].is_number_integer()) {
      answered.insert(response["id"].get<int64_t>());
    }
    // The raw line is searched rather than the parsed JSON, so a marker is caught in any field,
    // whether result text or error message.
    for (std::string_view marker : kMarkers) {
      EXPECT_EQ(line.find(marker), std::string::npos) << marker << " in " << line;
    }
  }
  // Every sent id is distinct, so the set must reach exactly requests entries. A request left
  // unanswered, or a crash partway through, leaves the count short.
  EXPECT_EQ(answered.size(), requests);
  EXPECT_TRUE(visible) << "the readable file's text reached no answer";
  // Log output on stderr must not carry any refused text either.
  for (std::string_view marker : kMarkers) {
    EXPECT_EQ(result.err.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace tw::mcp
