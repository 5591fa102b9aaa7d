// The log threshold that TARN_WICK_LOG sets, read by the built executable's `index` command.
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <optional>

namespace tw::cli {
namespace {

// Runs the built executable's `index` in the repository root with NO_COLOR set. A given level is
// added to the child's environment; nullopt asks for TARN_WICK_LOG to be unset, so a value in the
// test's own environment cannot reach the "(unset)" case.
testing::ProcessResult index_with(const testing::TempRepo& repo, std::optional<std::string> level) {
  testing::ProcessRequest request;
  request.program = TW_EXECUTABLE;
  request.args = {"index"};
  request.env = {{"NO_COLOR", "1"}};
  if (level) {
    request.env.emplace_back("TARN_WICK_LOG", *level);
  } else {
    request.unset_env = {"TARN_WICK_LOG"};
  }
  request.working_dir = repo.root();
  return testing::run_process(request);
}

TEST(LogLevelVariable, SetsTheThresholdOfTheRun) {
  constexpr std::string_view kRunPlan = " DEBUG tarn_wick_index::indexer: Run plan: cold, ";
  constexpr std::string_view kPhase = " INFO tarn_wick_index::indexer: Phase 1 (walk): ";
  constexpr std::string_view kUnknown =
      " WARN tarn_wick_core::log: Unknown log level, using INFO TARN_WICK_LOG=";
  struct Case {
    std::optional<std::string> level;
    bool debug;
    bool info;
    bool unknown;
  };
  // Each row says which of three stderr lines must appear: the DEBUG run plan, the INFO walk phase
  // and the unknown-level warning. Unset and "" act as INFO, letter case is ignored ("DEBUG",
  // "Info"), "warn" hides the INFO line, and "loud" falls back to INFO with a warning.
  const Case cases[] = {
      {std::nullopt, false, true, false}, {"", false, true, false},
      {"debug", true, true, false},       {"DEBUG", true, true, false},
      {"Info", false, true, false},       {"warn", false, false, false},
      {"loud", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level.value_or("(unset)"));
    const testing::TempRepo repo({{"app.py", "def main():\n    pass\n"}});
    const testing::ProcessResult result = index_with(repo, c.level);
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.err.find(kRunPlan) != std::string::npos, c.debug) << result.err;
    EXPECT_EQ(result.err.find(kPhase) != std::string::npos, c.info) << result.err;
    const size_t unknown = result.err.find(kUnknown);
    EXPECT_EQ(unknown != std::string::npos, c.unknown) << result.err;
    if (c.unknown) {
      // The warning ends with the raw value and a newline. For "loud" the five characters after
      // the prefix must be "loud\n". The second find, starting one past the first, checks that the
      // warning is written only once.
      EXPECT_EQ(result.err.substr(unknown + kUnknown.size(), c.level->size() + 1), *c.level + "\n");
      EXPECT_EQ(result.err.find(kUnknown, unknown + 1), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tw::cli
