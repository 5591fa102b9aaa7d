// The console fixture with servers too: the built executable serving a repository over standard
// input and output, started with its `initialize` answered, and requests answered one at a time,
// each failure shown with the server's log. A server that ended fails the request written to it,
// not the test run.
#pragma once

#include "tw/testing/serving_process.h"

#include "console_fixture.h"
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::cli::console_test {

class ServingConsole : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    previous_sigpipe_ = std::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { std::signal(SIGPIPE, previous_sigpipe_); }

  /// `program` started with `args`, its log in `serve.err`, once it answered `initialize`.
  std::unique_ptr<testing::ServingProcess> serve(const fs::path& program,
                                                 const std::vector<std::string>& args) const {
    auto server = std::make_unique<testing::ServingProcess>(program, args, dir_.path("serve.err"));
    EXPECT_TRUE(server->started());
    EXPECT_TRUE(server->send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
    EXPECT_TRUE(server->read_line(std::chrono::seconds(60))) << dir_.read("serve.err");
    return server;
  }

  /// The answer to one request, or "" when none came.
  std::string ask(testing::ServingProcess& server, const std::string& request) const {
    EXPECT_TRUE(server.send(request));
    std::optional<std::string> reply = server.read_line(std::chrono::seconds(60));
    EXPECT_TRUE(reply) << dir_.read("serve.err");
    return reply.value_or("");
  }

 private:
  void (*previous_sigpipe_)(int) = SIG_DFL;
};

}  // namespace tw::cli::console_test
