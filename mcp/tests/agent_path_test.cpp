// The paths agents name, in-process: one spelling of a path means one stored file, a path
// holding a control character is refused before any tool runs, and files the index leaves out
// are named as skipped, never read.
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tw::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMain =
    "def main():\n    return helper()\n\n\ndef helper():\n    return 1\n";

class AgentPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repo/.tarn-wick.toml", "watch = false\n");
    dir_.write("repo/.gitignore", "scratch/\n");
    dir_.write("repo/.env", "API_KEY=zqxmarker\n");
    dir_.write("repo/secrets/vault_keys.py", "def vault_key():\n    return 'zqxmarker'\n");
    dir_.write("repo/scratch/draft.ts", "export const draft = 'zqxmarker';\n");
    dir_.write("repo/src/main.py", kMain);
    // Second names of refused files, under names the read decision lets through.
    fs::create_directories(dir_.path("repo/ts"));
    fs::create_directories(dir_.path("repo/py"));
    fs::create_hard_link(dir_.path("repo/.env"), dir_.path("repo/ts/hard_env"));
    fs::create_hard_link(dir_.path("repo/secrets/vault_keys.py"),
                         dir_.path("repo/py/hard_vault.py"));
    fs::create_directories(dir_.path("repo/.git"));
    fs::create_directories(dir_.path("home"));
    server_.emplace(testing_fixture::make_server(dir_.path("repo")));
  }

  std::string call(std::string_view tool, Json arguments) {
    return testing_fixture::result_text(
        testing_fixture::call_tool(*server_, tool, std::move(arguments)));
  }

  testing::TempRepo dir_;
  std::optional<McpServer> server_;
};

struct PathCase {
  const char* tool;
  const char* arguments;  // JSON
  /// Text the answer holds.
  const char* expected;
};

constexpr PathCase kPathCases[] = {
    {"smart_read", R"({"file":"secrets/vault_keys.py"})",
     "(error) Skipped secrets/vault_keys.py: secret file"},
    {"smart_read", R"({"file":"src/../secrets/vault_keys.py"})",
     "(error) Skipped src/../secrets/vault_keys.py: secret file"},
    {"smart_read", R"({"file":".env\u0000.ts"})",
     "(error) Invalid path in 'file': holds a control character"},
    {"smart_read", R"({"file":"./src/main.py","query":"helper"})", "return 1"},
    {"get_skeleton", R"({"files":["scratch/draft.ts"]})",
     "(error) Skipped scratch/draft.ts: ignored"},
    {"get_skeleton", R"({"files":["./src/main.py", "src/main.py\u0000.env"]})",
     R"(_Note: `files` entry 2 left out (holds a control character): "src/main.py\u0000.env"._)"},
    {"continue_context", R"({"file":".env"})", "(error) Failed to read .env: secret file"},
    {"context", R"({"task":"check the config","files":[".env"]})", "Skipped .env: secret file"},
    {"context_for_review", R"({"changed_files":["./scratch/draft.ts"]})",
     "Skipped scratch/draft.ts: ignored"},
    {"get_file_summary", R"({"file":"secrets/vault_keys.py"})",
     "(error) Skipped secrets/vault_keys.py: secret file"},
    {"batch_file_summary", R"({"files":["./src/main.py","secrets/vault_keys.py"]})",
     "Skipped secrets/vault_keys.py: secret file"},
    {"batch_file_summary", R"({"files":["./src/main.py"]})", "`main`"},
    {"continue_context", R"({"file":"ts/hard_env"})",
     "(error) Failed to read ts/hard_env: has more than one hard link"},
    {"continue_context", R"({"file":"py/hard_vault.py","symbols":["vault_key"]})",
     "(error) Failed to read py/hard_vault.py: has more than one hard link"},
    {"smart_read", R"({"file":"py/hard_vault.py"})",
     "(error) Failed to read py/hard_vault.py: has more than one hard link"},
    {"get_skeleton", R"({"files":["py/hard_vault.py"]})",
     "(error) Failed to read py/hard_vault.py: has more than one hard link"},
    {"context", R"({"task":"check the keys","files":["ts/hard_env","py/hard_vault.py"]})",
     "Skipped py/hard_vault.py: has more than one hard link"},
    {"get_file_summary", R"({"file":"py/hard_vault.py"})",
     "No symbols found in file 'py/hard_vault.py'"},
    {"search", R"({"query":"vault_key"})", ""},
};

TEST_F(AgentPaths, RefusedFilesAreNamedNeverRead) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    const std::string text = call(c.tool, Json::parse(c.arguments));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.find("zqxmarker"), std::string::npos) << text;
  }
}

// A pasted trace that names only a secret file reads nothing of it.
TEST_F(AgentPaths, DebugContextReadsNoSecretFileATraceNames) {
  const std::string text =
      call("context_for_debug", {{"error", "ValueError: boom\n    at secrets/vault_keys.py:2"}});
  EXPECT_NE(text.find("Skipped secrets/vault_keys.py: secret file"), std::string::npos) << text;
  EXPECT_EQ(text.find("zqxmarker"), std::string::npos) << text;
}

}  // namespace
}  // namespace tw::mcp
