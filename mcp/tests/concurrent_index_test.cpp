// A serving process and console `index` runs write the same index at the same time: each waits
// for the other's write lock instead of failing, so no run fails and every request is answered.
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// `serve` as a child with its standard input and output on pipes, its standard error in a file:
// requests are written and replies read one line at a time while it runs.
class ServingProcess {
 public:
  ServingProcess(const std::filesystem::path& root, const std::filesystem::path& err_file) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> env = {"NO_COLOR=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("NO_COLOR=", 0) != 0) env.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TW_EXECUTABLE;
    std::string serve = "serve";
    std::string repo_flag = "--repo";
    std::string repo = root.string();
    char* argv[] = {program.data(), serve.data(), repo_flag.data(), repo.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  ~ServingProcess() {
    close_input();
    if (pid_ > 0 && !wait_for_exit(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  ServingProcess(const ServingProcess&) = delete;
  ServingProcess& operator=(const ServingProcess&) = delete;

  bool started() const { return pid_ > 0; }

  bool send(const std::string& json) {
    const std::string text = json + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  /// The next line of standard output, or none when none came within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  /// The exit status after the input is closed; -1 when it did not exit in time.
  int finish() {
    close_input();
    if (!wait_for_exit(std::chrono::seconds(30))) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  bool wait_for_exit(std::chrono::seconds timeout) {
    if (exited_) return true;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string buffer_;
};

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
  ServingProcess server(repo.root(), logs.path("serve.err"));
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
