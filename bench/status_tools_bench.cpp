// The status, rule-improvement and memory tools on a large indexed repository, called in-process
// as the serve loop calls them (`handle_request`): p50, p99 and mean per tool, goal p50 < 100 ms.
// Before timing, 10,000 seeded observations are stored in the repository's memory database, so
// that recall searches that many.
// Usage: status_tools_bench REPO [COUNT]   (REPO a copy of an indexed tree: the server writes its
//                                          data folder; a `.tarn-wick.toml` with watch off and
//                                          three bindings is written into it, and its
//                                          memory database is started afresh)
// Run a Release build.
#include "tw/mcp/server.h"

#include "server/server_state.h"
#include "server/tool_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "status_tools_bench: %s\n", message.c_str());
  std::exit(1);
}

// Patterns of the kind a Java code base binds across layers.
constexpr const char* kConfig =
    "watch = false\n\n[rules]\n"
    "[[rules.bindings]]\nname = \"properties\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = 'System\\.getProperty\\(\"([^\"]+)\"'\ntarget_fqn = \"props::$1\"\n"
    "[[rules.bindings]]\nname = \"natives\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = 'native\\s+\\w+\\s+(\\w+)\\('\ntarget_fqn = \"jni::$1\"\n"
    "[[rules.bindings]]\nname = \"loads\"\nsource_layer = \"a\"\ntarget_layer = \"b\"\n"
    "pattern = 'loadLibrary\\(\"(\\w+)\"\\)'\ntarget_fqn = \"lib::$1\"\n";

void store_observations(const tw::mcp::ToolContext& ctx, int count) {
  const char* words[] = {"cache",   "parser", "fails", "when",      "index",  "config",
                         "loading", "stream", "error", "undefined", "thread", "lock",
                         "timeout", "retry",  "stale", "update",    "render", "query"};
  std::mt19937_64 random(7);
  auto memory = ctx.session();
  if (!memory) die("memory is unavailable");
  auto& session = **memory;
  if (!session.db().begin()) die("begin failed");
  for (int i = 0; i < count; ++i) {
    std::string content;
    const int length = 8 + static_cast<int>(random() % 33);
    for (int w = 0; w < length; ++w) content += (w ? " " : "") + std::string(words[random() % 18]);
    if (i % 10 == 0) content += " TypeError: x is undefined";
    const std::vector<std::string> symbols = {"java.util.HashMap", "get"};
    if (!session.save_observation("insight", content, symbols)) die("save failed");
  }
  if (!session.db().commit()) die("commit failed");
}

void time_tool(tw::mcp::McpServer& server, const char* label, const char* tool,
               const tw::mcp::Json& arguments, int count) {
  std::vector<double> millis;
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const auto response = server.handle_request(
        "tools/call", tw::mcp::Json{{"arguments", arguments}, {"name", tool}}, tw::mcp::Json(1));
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const tw::mcp::Json& result = *response.result;
    if (result.value("isError", false)) die(std::string(tool) + " failed");
    bytes = result.at("content").at(0).at("text").get<std::string>().size();
  }
  std::sort(millis.begin(), millis.end());
  double sum = 0;
  for (double m : millis) sum += m;
  std::printf("%-22s p50 %9.2f ms  p99 %9.2f ms  mean %9.2f ms  (%d calls, %zu bytes)\n", label,
              millis[millis.size() / 2], millis[millis.size() * 99 / 100], sum / count, count,
              bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: status_tools_bench REPO [COUNT]");
  const std::filesystem::path repo = argv[1];
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::ofstream(repo / ".tarn-wick.toml") << kConfig;
  // Recall searches exactly the observations stored below, whatever earlier runs left.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(repo / ".tarn-wick" / (std::string("memory.db") + suffix), ignored);
  }
  const auto started = Clock::now();
  auto opened = tw::mcp::open_state(repo);
  if (!opened) die("start failed: " + to_string(opened.error()));
  // Observations are stored directly in the state the server serves.
  const tw::mcp::ToolContext ctx(*opened->state);
  tw::mcp::McpServer server(std::move(*opened), tw::mcp::tool_rows());
  std::printf("start-up                  %9.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  std::printf("symbols kept              %9zu\n", ctx.symbols().node_count());
  store_observations(ctx, 10000);
  const tw::mcp::Json none = tw::mcp::Json::object();
  time_tool(server, "index_status", "index_status", none, count);
  time_tool(server, "codebase_stats", "codebase_stats", none, count);
  time_tool(server, "status full", "status", {{"detail", "full"}}, count);
  time_tool(server, "improve_rules", "improve_rules", none, std::min(count, 5));
  time_tool(server, "recall (10,000)", "remember", {{"content", "TypeError: x is undefined"}},
            count);
  time_tool(server, "recall common word", "search_memory", {{"query", "cache"}}, count);
  time_tool(server, "session context", "get_session_context", none, count);
  return 0;
}
