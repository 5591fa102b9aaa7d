// A server in-process over a small repository, with tool calls made as an agent makes them
// (through `handle_request`) and their texts gathered into a readable golden transcript: times,
// session ids and durations replaced by placeholders. Handlers called directly get a
// `ToolContext` over a state the test opened itself, as the server opens its own.
#pragma once

#include "tw/mcp/server.h"
#include "tw/mcp/tool_context.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "server/server_state.h"
#include "server/tool_table.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <optional>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::mcp::testing_fixture {

/// A server started over `root`. One that does not start fails the calling test with its reason:
/// thrown, which gtest reports as that test's failure, where taking the missing value would end
/// the whole test binary.
inline McpServer make_server(const std::filesystem::path& root) {
  auto server = McpServer::create(root);
  if (!server) throw std::runtime_error("the server did not start: " + to_string(server.error()));
  return std::move(server).value();
}

/// The state of the repository at `root` opened as a server opens its own. One that does not open
/// fails the calling test with its reason (thrown, as `make_server` does).
inline OpenedState open_test_state(const std::filesystem::path& root) {
  auto opened = open_state(root);
  if (!opened) throw std::runtime_error("the state did not open: " + to_string(opened.error()));
  return std::move(opened).value();
}

/// A server over a state the test opened, and the test's view of that state: for tests that call
/// tools as an agent does and also call handlers directly or look at the state.
struct ServedState {
  ToolContext ctx;
  McpServer server;
};

/// A server over the state of `root` (`open_test_state`), serving `tools`.
inline ServedState serve_state(const std::filesystem::path& root,
                               std::span<const ToolRow> tools = tool_rows()) {
  OpenedState opened = open_test_state(root);
  const ToolContext ctx(*opened.state);
  return ServedState{ctx, McpServer(std::move(opened), tools)};
}

/// `serve_state` into a test fixture's members.
inline void serve_into(const std::filesystem::path& root, std::optional<ToolContext>& ctx,
                       std::optional<McpServer>& server) {
  ServedState served = serve_state(root);
  ctx.emplace(served.ctx);
  server.emplace(std::move(served.server));
}

/// Checks that the inward impact graph of `symbol`, one level deep, names `caller` exactly when
/// `bound`.
inline void expect_direct_caller(const ToolContext& ctx, std::string_view symbol,
                                 std::string_view caller, bool bound) {
  const ToolOutcome impact = tool_get_impact_graph(
      ctx, {{"symbol", std::string(symbol)}, {"depth", 1}, {"direction", "in"}});
  if (!impact) {
    ADD_FAILURE() << impact.error();
    return;
  }
  EXPECT_NE(impact->find("## Impact Graph: `" + std::string(symbol) + "`"), std::string::npos)
      << *impact;
  const bool listed = impact->find("`" + std::string(caller) + "`") != std::string::npos;
  EXPECT_EQ(listed, bound) << *impact;
}

/// The state's session memory. Memory that is unavailable fails the calling test with its reason
/// (thrown, as `make_server` does).
inline memory::SessionManager& session(const ToolContext& ctx) {
  auto memory = ctx.session();
  if (!memory) throw std::runtime_error("memory is unavailable: " + memory.error().message);
  return **memory;
}

/// How many skeletons the state keeps for reuse.
inline size_t cached_skeletons(const ToolContext& ctx) { return ctx.skeleton_cache().size(); }

/// The tool result of one "tools/call".
inline Json call_tool(McpServer& server, std::string_view name, Json arguments) {
  const JsonRpcResponse response = server.handle_request(
      "tools/call", Json{{"arguments", std::move(arguments)}, {"name", name}}, Json(1));
  EXPECT_TRUE(response.result.has_value());
  return response.result.value_or(Json::object());
}

/// The text of a tool result, with "(error) " before a failing tool's text.
inline std::string result_text(const Json& result) {
  const std::string text = result.at("content").at(0).at("text").get<std::string>();
  return result.value("isError", false) ? "(error) " + text : text;
}

/// One "tools/call" as an outcome: the text, or the text of a failing tool as the failure's
/// message (the answer does not carry the kind).
inline ToolOutcome call_outcome(McpServer& server, std::string_view name, Json arguments) {
  const Json result = call_tool(server, name, std::move(arguments));
  std::string text = result.at("content").at(0).at("text").get<std::string>();
  if (result.value("isError", false)) return fail(Error{.message = std::move(text)});
  return text;
}

/// Times, session ids and durations replaced by placeholders.
inline std::string normalized(std::string text) {
  static const std::regex kTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  static const std::regex kSession(
      R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
  static const std::regex kDuration(R"(\d+ms)");
  text = std::regex_replace(text, kTime, "<time>");
  text = std::regex_replace(text, kSession, "<session>");
  return std::regex_replace(text, kDuration, "<n>ms");
}

/// A transcript of tool calls: each call's name and arguments, then its normalised text.
class Transcript {
 public:
  explicit Transcript(McpServer& server) : server_(server) {}
  void call(std::string_view name, Json arguments = Json::object()) {
    text_ += fmt::format("=== {} {}\n", name, dump_json(arguments));
    text_ += normalized(result_text(call_tool(server_, name, std::move(arguments)))) + "\n";
  }
  /// A handler's outcome from a direct call, which records no statistic.
  void add(std::string_view label, const ToolOutcome& outcome) {
    text_ += fmt::format("=== {} (direct)\n", label);
    text_ += normalized(outcome ? *outcome : "(error) " + outcome.error().message) + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  McpServer& server_;
  std::string text_;
};

/// A server over one small Python file, its tools called as an agent calls them.
class ServedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/app.py", "def hello(name):\n    return greet(name)\n");
    repo_.write(".tarn-wick.toml", "watch = false\n");
    serve_into(repo_.root(), ctx_, server_);
  }

  /// The text of one tool call's result.
  std::string text(std::string_view name, Json arguments) {
    return result_text(call_tool(*server_, name, std::move(arguments)));
  }

  testing::TempRepo repo_;
  std::optional<McpServer> server_;
  /// The view of the served state.
  std::optional<ToolContext> ctx_;
};

}  // namespace tw::mcp::testing_fixture
