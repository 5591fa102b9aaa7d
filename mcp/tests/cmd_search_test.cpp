// The search command run through the built executable on a small indexed repository.
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tw::cli {
namespace {

namespace fs = std::filesystem;

// load_settings calls parse_settings, so search has a call between two symbols to report impact
// on.
constexpr std::string_view kApp =
    "def load_settings(path):\n"
    "    return parse_settings(path)\n"
    "\n"
    "def parse_settings(path):\n"
    "    return {}\n";

class SearchCommand : public ::testing::Test {
 protected:
  // Runs the built executable with the repository as its working folder, so no --repo is needed.
  // NO_COLOR=1 asks for output without color codes.
  testing::ProcessResult run(std::vector<std::string> args) const {
    testing::ProcessRequest request;
    request.program = TW_EXECUTABLE;
    request.args = std::move(args);
    request.env = {{"NO_COLOR", "1"}};
    request.working_dir = repo_.root();
    return testing::run_process(request);
  }
  // Each test gets a fresh repository holding only app.py and no index until a test builds one.
  testing::TempRepo repo_{{"app.py", kApp}};
};

TEST_F(SearchCommand, TextAndJson) {
  ASSERT_EQ(run({"index"}).exit_code, 0);
  // A query starting with "fix" is classified as debug, and the text output then ends with the
  // impact line.
  const auto text = run({"search", "fix load_settings"});
  ASSERT_EQ(text.exit_code, 0) << testing::describe(text);
  EXPECT_TRUE(text.out.starts_with("Intent: debug\n\n# Context Capsule (")) << text.out;
  EXPECT_NE(text.out.find("### `app::load_settings` (app.py)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nImpact: "), std::string::npos);
  EXPECT_TRUE(text.out.ends_with(" symbols affected\n"));

  // A "where is" query is classified as explore. Its JSON report has no impact total, and the raw
  // text opens with the capsule_markdown key.
  const auto json = run({"search", "where is load_settings", "--json"});
  ASSERT_EQ(json.exit_code, 0) << testing::describe(json);
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["intent"], "explore");
  EXPECT_TRUE(report["impact_total_affected"].is_null());
  EXPECT_TRUE(report["capsule_markdown"].get<std::string>().starts_with("# Context Capsule ("));
  EXPECT_TRUE(json.out.starts_with("{\n  \"capsule_markdown\": "));
}

TEST_F(SearchCommand, MissingIndexCreatesNothing) {
  // Without an index the search fails with a hint to run index, and creates no data folder.
  const auto no_folder = run({"search", "load"});
  EXPECT_EQ(no_folder.exit_code, 1);
  EXPECT_NE(no_folder.err.find("No index found. Run 'tarn-wick-mcp index' first."),
            std::string::npos)
      << testing::describe(no_folder);
  EXPECT_FALSE(fs::exists(repo_.path(".tarn-wick")));

  // Even when the data folder already exists, a search without an index creates no database in it.
  fs::create_directories(repo_.path(".tarn-wick"));
  const auto no_db = run({"search", "load"});
  EXPECT_EQ(no_db.exit_code, 1);
  EXPECT_FALSE(fs::exists(repo_.path(".tarn-wick/index.db")));
}

TEST_F(SearchCommand, MissingQueryPrintsUsage) {
  const auto result = run({"search"});
  // A missing query is a usage error, which exits with 2.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "Usage: tarn-wick-mcp search <query> [--json] [--repo <path>]\n");
}

}  // namespace
}  // namespace tw::cli
