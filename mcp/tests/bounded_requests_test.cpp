// `tarn-wick-mcp serve` given the largest requests an agent could send: huge texts, every list
// argument one past its cap, limits and depths at their maxima. Every request is answered, no
// answer passes the answer bound, and a last ordinary request is answered as usual.
#include "tw/mcp/bounds.h"
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tw::mcp {
namespace {

using testing::ProcessResult;
using testing::TempRepo;

constexpr size_t kCallers = 620;

// `hub` called by more functions than the blast radius collects.
std::string hub_source() {
  std::string text = "def hub():\n    return 1\n\n\n";
  for (size_t i = 0; i < kCallers; ++i) {
    text += fmt::format("def caller_{}():\n    return hub()\n\n\n", i);
  }
  return text;
}

// A file whose full source is longer than an answer may be.
std::string big_source() {
  std::string text = "def big():\n    return 2\n\n";
  while (text.size() < bounds::kMaxAnswerBytes + 50'000) {
    text += "# " + std::string(70, 'z') + "\n";
  }
  return text;
}

Json texts(size_t count, std::string_view prefix) {
  Json list = Json::array();
  for (size_t i = 0; i < count; ++i) list.push_back(fmt::format("{}{}", prefix, i));
  return list;
}

std::string java_trace(size_t frames) {
  std::string text = "Exception in thread \"main\" java.lang.StackOverflowError\n";
  for (size_t i = 0; i < frames; ++i) {
    text += fmt::format("\tat com.acme.deep.Walker.visit{}(Walker.java:{})\n", i % 4, 10 + i % 4);
  }
  return text;
}

std::string word_list(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += fmt::format("word{} ", i);
  return text;
}

std::string snake_token(size_t bytes) {
  std::string text = "a";
  while (text.size() < bytes) text += "_b";
  return text;
}

struct Request {
  std::string_view tool;
  Json arguments;
};

std::vector<Request> heavy_requests() {
  const size_t list = bounds::kMaxListEntries + 1;
  return {
      {"search", {{"query", word_list(1'100'000)}}},
      {"search_symbols", {{"query", snake_token(100'000)}, {"limit", 1'000'000'000}}},
      {"search_memory", {{"query", word_list(1'100'000)}}},
      {"trace_error", {{"error", java_trace(1024)}}},
      {"context", {{"task", java_trace(4096)}}},
      {"context", {{"task", "review these changes"}, {"files", texts(list, "src/f")}}},
      {"context_for_task", {{"task", snake_token(100'000)}, {"files_to_modify", texts(list, "f")}}},
      {"context_for_review", {{"changed_files", texts(list, "src/f")}}},
      {"continue_context", {{"file", "src/hub.py"}, {"symbols", texts(list, "caller_")}}},
      {"get_skeleton", {{"files", texts(list, "src/f")}}},
      {"batch_file_summary", {{"files", texts(list, "src/f")}}},
      {"batch_search", {{"queries", texts(bounds::kMaxBatchQueries + 1, "hub")}}},
      {"save_observation", {{"content", std::string(bounds::kMaxObservationBytes + 1, 'c')}}},
      {"remember",
       {{"action", "save"},
        {"content", "c"},
        {"symbols", texts(bounds::kMaxLinkedSymbols + 1, "s")}}},
      {"find_duplicates", {{"threshold", -5}}},
      {"get_impact_graph", {{"symbol", "hub"}, {"depth", 100}}},
      {"navigate", {{"action", "deps"}, {"symbol", "hub"}, {"depth", 100}}},
      {"continue_context", {{"file", "src/big.py"}}},
      {"find_dead_code", {{"limit", 1000}}},
  };
}

std::string request_line(int id, std::string_view tool, const Json& arguments) {
  const Json request = {{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}};
  return request.dump() + "\n";
}

class BoundedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/hub.py", hub_source());
    repo_.write("src/big.py", big_source());
    repo_.write(".tarn-wick.toml", "watch = false\n");
  }

  ProcessResult serve(std::string input) const {
    testing::ProcessRequest request;
    request.program = TW_EXECUTABLE;
    request.args = {"serve", "--repo", repo_.root().string()};
    request.env = {{"NO_COLOR", "1"}, {"HOME", repo_.root().string()}};
    request.working_dir = repo_.root();
    request.stdin_text = std::move(input);
    request.timeout = std::chrono::seconds(300);
    return run_process(request);
  }

  TempRepo repo_;
};

TEST_F(BoundedRequests, EveryRequestIsAnsweredWithinTheBound) {
  const std::vector<Request> requests = heavy_requests();
  std::string input;
  for (size_t i = 0; i < requests.size(); ++i) {
    input += request_line(static_cast<int>(i + 1), requests[i].tool, requests[i].arguments);
  }
  const int last_id = static_cast<int>(requests.size() + 1);
  input += request_line(last_id, "search", {{"query", "hub"}});
  const ProcessResult result = serve(std::move(input));
  ASSERT_FALSE(result.timed_out) << result.err.substr(0, 2000);
  ASSERT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);

  std::map<int, std::string> answers;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const Json response = Json::parse(line);
    const int id = response.at("id").get<int>();
    const std::string text = response.at("result").at("content").at(0).at("text");
    SCOPED_TRACE(id == last_id ? std::string("last") : std::string(requests[id - 1].tool));
    EXPECT_LE(text.size(), bounds::kMaxAnswerBytes);
    EXPECT_TRUE(answers.emplace(id, text).second);
  }
  ASSERT_EQ(answers.size(), requests.size() + 1);

  // The impact graph lists the cap's worth of callers and says the rest; the radius is a floor.
  const std::string& impact = answers.at(16);
  EXPECT_NE(impact.find("- ... 120 more not listed (the first 500)"), std::string::npos);
  EXPECT_NE(impact.find("**at least 500 symbols** potentially affected"), std::string::npos);
  EXPECT_EQ(impact, answers.at(17));
  EXPECT_NE(answers.at(18).find("more bytes left out. Narrow the request"), std::string::npos);
  EXPECT_TRUE(answers.at(last_id).starts_with("## Search Results for 'hub'"))
      << answers.at(last_id);
}

}  // namespace
}  // namespace tw::mcp
