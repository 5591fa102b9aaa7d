// The built executable run as a person runs the console commands: in a temporary folder holding
// the repository `repo/` and the home folder `home/`, without colour, and golden comparison of
// what it prints with the folder's path replaced by "<DIR>".
#pragma once

#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::cli::console_test {

namespace fs = std::filesystem;
using testing::ProcessResult;

using golden::expect_golden;

/// A repository of two TypeScript files: `gamma` (src/main.ts) calls `alpha` (src/lib.ts), which
/// calls `beta`.
inline constexpr std::string_view kTwoFileLib =
    "export function alpha(x: number): number {\n  return beta(x) + 1;\n}\n\n"
    "function beta(y: number): number {\n  return y * 2;\n}\n";
inline constexpr std::string_view kTwoFileMain =
    "import { alpha } from './lib';\n\nexport function gamma(): number {\n  return alpha(2);\n}\n";

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path("repo"));
    fs::create_directories(dir_.path("home"));
  }

  fs::path repo() const { return dir_.path("repo"); }
  fs::path home() const { return dir_.path("home"); }

  /// Runs the executable in `repo/` with HOME at `home/`, NO_COLOR set, and `env` over that.
  ProcessResult run(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {},
                    std::vector<std::string> unset_env = {},
                    testing::Stdout stdout_to = testing::Stdout::Captured) const {
    testing::ProcessRequest request;
    request.stdout_to = stdout_to;
    request.program = TW_EXECUTABLE;
    request.args = std::move(args);
    const auto kept = [&](std::string_view name) {
      return std::find(unset_env.begin(), unset_env.end(), name) == unset_env.end();
    };
    if (kept("NO_COLOR")) request.env.emplace_back("NO_COLOR", "1");
    if (kept("HOME")) request.env.emplace_back("HOME", home().string());
    for (auto& variable : env) request.env.push_back(std::move(variable));
    request.unset_env = std::move(unset_env);
    request.working_dir = repo();
    return run_process(request);
  }

  void index() const {
    const ProcessResult result = run({"index", "--repo", repo().string()});
    ASSERT_EQ(result.exit_code, 0) << describe(result);
  }

  /// The text with every occurrence of the temporary folder's path replaced by "<DIR>".
  std::string masked(std::string text) const {
    const std::string dir = dir_.root().string();
    for (size_t pos = text.find(dir); pos != std::string::npos; pos = text.find(dir, pos)) {
      text.replace(pos, dir.size(), "<DIR>");
    }
    return text;
  }

  testing::TempRepo dir_;
};

}  // namespace tw::cli::console_test
