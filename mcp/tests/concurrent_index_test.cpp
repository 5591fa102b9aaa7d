// A serving process and console `index` runs write the same index at the same time: each waits
// for the other's write lock instead of failing, so no run fails and every request is answered.
#include "tw/testing/run_process.h"
#include "tw/testing/serving_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// A module of many small functions, so that writing its rows takes the index a while.
std::string python_module(int version) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text +=
        fmt::format("def f{0}_{1}():\n    return f{0}_{2}() + {1}\n\n\n", i, version, (i + 1) % 60);
  }
  return text;
}

constexpr int kFiles = 40;

std::string module_path(int file) { return fmt::format("src/m{}.py", file); }

// `index` runs in a loop and a serving process gets requests while the files keep changing, so
// that both keep writing the index: every run succeeds, every request is answered, and the server
// never fails a re-index.
TEST(ConcurrentIndex, IndexRunsBesideAServerThatReindexesAllSucceed) {
  testing::TempRepo repo({{".tarn-wick.toml", "watch_debounce_ms = 100\n"}});
  for (int file = 0; file < kFiles; ++file) repo.write(module_path(file), python_module(0));
  testing::TempRepo logs;
  testing::ServingProcess server(TW_EXECUTABLE, {"serve", "--repo", repo.root().string()},
                                 logs.path("serve.err"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"));
  ASSERT_TRUE(server.read_line(std::chrono::seconds(60))) << logs.read("serve.err");

  std::atomic<bool> stop{false};
  // Edits all the time, so that each run, the server's and the console's, has files to write.
  std::thread editing([&] {
    for (int version = 1; !stop; ++version) {
      for (int file = 0; file < kFiles; file += 2) {
        repo.write(module_path(file + version % 2), python_module(version));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  std::vector<testing::ProcessResult> failed_runs;
  std::atomic<int> runs = 0;
  std::thread indexing([&] {
    while (!stop) {
      testing::ProcessRequest request;
      request.program = TW_EXECUTABLE;
      request.args = {"index", "--repo", repo.root().string()};
      request.env = {{"NO_COLOR", "1"}};
      request.timeout = std::chrono::seconds(60);
      testing::ProcessResult result = testing::run_process(request);
      ++runs;
      if (result.exit_code != 0) failed_runs.push_back(std::move(result));
    }
  });

  // Five seconds, and on a slow machine (a sanitizer build under load) until both sides have
  // done a few rounds, within a minute.
  const auto end = Clock::now() + std::chrono::seconds(5);
  const auto last = Clock::now() + std::chrono::seconds(60);
  int requests = 0;
  std::vector<std::string> missing;
  const auto go_on = [&] {
    const auto now = Clock::now();
    return now < end || (now < last && (requests < 3 || runs < 3));
  };
  for (int id = 1; go_on() && id < 1000; ++id) {
    const std::string call = fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"search","arguments":{{"query":"f1"}}}}}})",
        id);
    ++requests;
    if (!server.send(call)) {
      missing.push_back(fmt::format("request {} could not be sent", id));
      break;
    }
    const std::optional<std::string> reply = server.read_line(std::chrono::seconds(30));
    if (!reply) {
      missing.push_back(fmt::format("request {} unanswered", id));
      break;
    }
    const nlohmann::json json = nlohmann::json::parse(*reply, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object() || json.value("id", -1) != id || !json.contains("result")) {
      missing.push_back(fmt::format("request {}: {}", id, *reply));
    }
    // An agent's pace: a request now and then, not a flood of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  editing.join();
  indexing.join();
  EXPECT_EQ(server.finish(), 0);

  EXPECT_GE(requests, 3);
  EXPECT_GE(runs.load(), 3);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  for (const testing::ProcessResult& result : failed_runs) {
    ADD_FAILURE() << "index run failed: " << testing::describe(result);
  }
  const std::string err = logs.read("serve.err");
  EXPECT_EQ(err.find("re-index failed"), std::string::npos) << err;
}

}  // namespace
}  // namespace tw::mcp
