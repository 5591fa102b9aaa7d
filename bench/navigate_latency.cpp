// Latency of the navigate reports and the navigation tools on the stored index of a real
// repository: the audit, the architecture overview, the onboarding path, the dead-code list and
// the smells, each called repeatedly through a server over that index; prints the server's start
// and p50 and max per call (each call reads every node from the store, as the tools do).
// Usage: navigate_latency REPO [CALLS [FILTER]]   (REPO holds .tarn-wick/index.db and a
//        .tarn-wick.toml with `auto_index = false` and `watch = false`; it is written to: the
//        repository row is registered and memory.db created, so run it on a copy; FILTER: only
//        the calls whose label contains it). Run a Release build.
#include "tw/mcp/tool_handlers.h"

#include "server/server_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: navigate_latency REPO [CALLS [FILTER]]\n");
    return 2;
  }
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto start = Clock::now();
  auto opened = tw::mcp::open_state(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "start failed: %s\n", tw::to_string(opened.error()).c_str());
    return 1;
  }
  const tw::mcp::ToolContext ctx(*opened->state);
  std::printf("server start (graph, PageRank): %.0f ms, %u graph nodes\n", ms_since(start),
              ctx.graph().node_count());

  struct Call {
    const char* label;
    tw::mcp::Json arguments;
  };
  const Call table[] = {
      {"audit", {{"action", "audit"}}},     {"architecture", {{"action", "architecture"}}},
      {"onboard", {{"action", "onboard"}}}, {"dead-code", {{"action", "dead-code"}}},
      {"smells", {{"action", "smells"}}},
  };
  const std::string filter = argc > 3 ? argv[3] : "";
  for (const Call& call : table) {
    if (std::string(call.label).find(filter) == std::string::npos) continue;
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < calls; ++i) {
      const auto begin = Clock::now();
      const tw::mcp::ToolOutcome outcome = tw::mcp::router_navigate(ctx, call.arguments);
      times.push_back(ms_since(begin));
      if (!outcome) {
        std::fprintf(stderr, "%s failed: %s\n", call.label, outcome.error().message.c_str());
        return 1;
      }
      bytes = outcome->size();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-13s p50 %7.1f ms  max %7.1f ms  (%zu bytes of text)\n", call.label,
                times[times.size() / 2], times.back(), bytes);
  }
  return 0;
}
