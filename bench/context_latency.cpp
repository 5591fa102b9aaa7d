// Latency of the `context` tool on a real repository, per route (task, error report, review
// request), through `McpServer::handle_tool_call` as the serve loop calls it: p50, p95 and max
// over a fixed list of requests repeated, the first call reported apart, and a megabyte-sized
// log of file:line references on the debug route.
// Goal: p50 under 50 ms on the JDK sources for each route. The main thread's CPU time per call is
// printed beside the wall time: on a loaded machine it shows what a call costs without waiting.
// Usage: context_latency REPO [ROUNDS]   (REPO holds .tarn-wick/index.db; the server writes its
//        data folder and the configuration is read from it: run it on a copy). Release build.
#include "tw/mcp/server.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/error_trace.h"
#include "tw/search/hybrid.h"
#include "tw/store/search.h"

#include "server/server_state.h"
#include "server/tool_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tw::mcp::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Route {
  const char* name;
  std::vector<Json> arguments;
};

std::vector<Route> routes() {
  const auto task = [](const char* text) { return Json{{"task", text}}; };
  return {
      {"task",
       {task("add a capacity check to HashMap resize"),
        task("how does the class loader find resources"),
        task("refactor ConcurrentHashMap computeIfAbsent"), task("make ArrayList removeIf faster"),
        task("where are URLs parsed")}},
      {"error",
       {task("java.lang.NullPointerException: Cannot invoke \"Object.hashCode()\"\n"
             "\tat java.base/java.util.HashMap.hash(HashMap.java:338)\n"
             "\tat java.base/java.util.HashMap.put(HashMap.java:610)\n"
             "\tat com.acme.App.main(App.java:12)"),
        task("Exception in thread \"main\" java.lang.IndexOutOfBoundsException: Index 5\n"
             "\tat java.base/java.util.ArrayList.get(ArrayList.java:427)"),
        task("TypeError: cannot read property 'x' of undefined"),
        task("java.util.ConcurrentModificationException\n"
             "\tat java.util.ArrayList$Itr.checkForComodification(ArrayList.java:1013)\n"
             "\tat java.util.ArrayList$Itr.next(ArrayList.java:967)")}},
      {"review",
       {Json{{"task", "review my change"}, {"files", {"java.base/java/util/HashMap.java"}}},
        Json{{"task", "code review"},
             {"files", {"java.base/java/util/ArrayList.java", "java.base/java/util/List.java"}}},
        Json{{"task", "what changed here"}, {"files", {"java.base/java/lang/String.java"}}}}},
  };
}

// CPU time of the calling thread: on a loaded machine, what a call costs without the waits.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

double call(tw::mcp::McpServer& server, const Json& arguments, double* cpu_ms = nullptr) {
  const double cpu_start = thread_cpu_ms();
  const auto start = Clock::now();
  const Json result = server.handle_tool_call(Json{{"name", "context"}, {"arguments", arguments}});
  const double ms = ms_since(start);
  if (cpu_ms != nullptr) *cpu_ms = thread_cpu_ms() - cpu_start;
  if (result.contains("isError")) {
    std::fprintf(stderr, "context failed: %s\n", result.dump().c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: context_latency REPO [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto start = Clock::now();
  auto opened = tw::mcp::open_state(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "start failed: %s\n", tw::to_string(opened.error()).c_str());
    return 1;
  }
  // The handlers called directly below see the state the server serves.
  const tw::mcp::ToolContext ctx(*opened->state);
  tw::mcp::McpServer server(std::move(*opened), tw::mcp::tool_rows());
  std::printf("start (index check, symbols, graph): %.0f ms\n", ms_since(start));
  std::printf("first call: %.1f ms\n", call(server, Json{{"task", "HashMap"}}));
  for (const Route& route : routes()) {
    std::vector<double> times;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
      for (const Json& arguments : route.arguments) {
        double cpu_ms = 0;
        times.push_back(call(server, arguments, &cpu_ms));
        cpu.push_back(cpu_ms);
      }
    }
    std::printf(
        "%-7s p50 %7.1f ms  p95 %7.1f ms  max %7.1f ms  main-thread CPU p50 %7.1f ms  (%zu "
        "calls)\n",
        route.name, percentile(times, 0.5), percentile(times, 0.95),
        *std::max_element(times.begin(), times.end()), percentile(cpu, 0.5), times.size());
  }
  if (std::getenv("CONTEXT_DETAIL") != nullptr) {
    // The pieces of the error route: trace resolution, its full-text search, the ranking.
    const std::vector<Route> all = routes();
    for (const Json& arguments : all[0].arguments) {
      const std::string text = arguments.at("task");
      auto t = Clock::now();
      (void)tw::hybrid::hybrid_search(ctx.db(), ctx.graph(), text, tw::Intent::Modify,
                                      ctx.repo_id(), 30);
      const double hybrid = ms_since(t);
      t = Clock::now();
      (void)tw::mcp::tool_context_for_task(ctx, Json{{"task", text}});
      std::printf("  task: hybrid %.1f ms of %.1f ms\n", hybrid, ms_since(t));
    }
    for (const Json& arguments : all[1].arguments) {
      const std::string text = arguments.at("task");
      auto t = Clock::now();
      (void)tw::error_trace::resolve_error(text, ctx.symbols(), ctx.db(), ctx.repo_id());
      const double trace = ms_since(t);
      t = Clock::now();
      (void)tw::store::search::fts_search(ctx.db(), tw::error_trace::full_text_query(text),
                                          ctx.repo_id(), 10);
      const double fts = ms_since(t);
      t = Clock::now();
      (void)tw::hybrid::hybrid_search(ctx.db(), ctx.graph(), text, tw::Intent::Debug, ctx.repo_id(),
                                      20);
      std::printf("  trace %.1f ms (full text %.1f ms), hybrid %.1f ms\n", trace, fts, ms_since(t));
    }
  }
  std::string log;
  for (size_t i = 0; log.size() < (1u << 20); ++i) {
    log += "ERROR at java.util.HashMap.get(HashMap.java:" + std::to_string(i % 3000 + 1) +
           ") in worker_" + std::to_string(i) + "\n";
  }
  std::printf("1 MB log, error route: %.1f ms\n", call(server, Json{{"task", log}}));
  return 0;
}
