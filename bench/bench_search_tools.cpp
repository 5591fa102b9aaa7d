// The search tools and the search router of the server on an indexed repository, each called
// repeatedly through the server's handlers; prints p50, p90 and the slowest call per tool.
// Usage: bench_search_tools REPO_ROOT [FILTER]   (REPO_ROOT: a copy of an indexed tree; the
//        server writes its memory database there, so never the original. Put "auto_index = false"
//        and "watch = false" into its .tarn-wick.toml to serve the stored index as it is. FILTER:
//        only the tools whose label contains it). Run a Release build.
#include "tw/mcp/tool_handlers.h"

#include "bench_common.h"
#include "server/server_state.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tw::mcp::Json;
using tw::mcp::ToolContext;

// Wall-clock milliseconds from `start` on the steady clock. It is used for server start-up and for
// each handler call.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Calls the handler once per argument object (after one warm-up call) and prints percentiles.
void measure(const ToolContext& ctx, std::string_view filter, const std::string& label,
             tw::mcp::ToolOutcome (*tool)(const tw::mcp::ToolContext&, const Json&),
             const std::vector<Json>& inputs) {
  // The empty-input check matters because the warm-up takes `inputs.front()` and the percentiles
  // need at least one sample. An empty filter matches every label.
  if (label.find(filter) == std::string::npos || inputs.empty()) return;
  // Untimed warm-up with the first argument object. Its outcome is kept from being optimised away.
  benchmark::DoNotOptimize(tool(ctx, inputs.front()));
  std::vector<double> wall;
  std::vector<double> cpu;
  // `failed` counts outcomes that test false. `bytes` sums the sizes of the successful ones, so a
  // tool that quietly returns less output shows up as fewer bytes.
  size_t failed = 0;
  size_t bytes = 0;
  for (const Json& arguments : inputs) {
    const auto start = Clock::now();
    const double cpu_start = tw::bench::thread_cpu_ms();
    const auto outcome = tool(ctx, arguments);
    cpu.push_back(tw::bench::thread_cpu_ms() - cpu_start);
    wall.push_back(ms_since(start));
    // Only successful outcomes are dereferenced. Failed ones add to `failed` but their times still
    // enter the percentiles.
    if (outcome) {
      bytes += outcome->size();
    } else {
      ++failed;
    }
  }
  // Position of the largest wall time. It selects the argument object printed as JSON at the end
  // of the line, so the slowest input can be called again on its own.
  const size_t slowest =
      static_cast<size_t>(std::max_element(wall.begin(), wall.end()) - wall.begin());
  std::printf(
      "%-30s calls %3zu | wall p50 %7.2f p90 %7.2f max %7.2f ms | cpu p50 %7.2f p90 %7.2f ms | "
      "failed %zu | bytes %zu | slowest %s\n",
      label.c_str(), wall.size(), tw::bench::percentile(wall, 50), tw::bench::percentile(wall, 90),
      tw::bench::percentile(wall, 100), tw::bench::percentile(cpu, 50),
      tw::bench::percentile(cpu, 90), failed, bytes, inputs[slowest].dump().c_str());
  std::fflush(stdout);
}

// Copies `extra` once per symbol and sets its "symbol" key to the symbol's fqn. For example,
// {"scope":"file"} becomes {"scope":"file","symbol":<fqn>}. A "symbol" key already in `extra` is
// overwritten.
std::vector<Json> with_symbols(const std::vector<const tw::Symbol*>& symbols, const Json& extra) {
  std::vector<Json> inputs;
  for (const tw::Symbol* symbol : symbols) {
    Json arguments = extra;
    arguments["symbol"] = symbol->fqn;
    inputs.push_back(std::move(arguments));
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_search_tools REPO_ROOT [FILTER]\n");
    return 2;
  }
  const std::string_view filter = argc == 3 ? argv[2] : "";
  // The reported start time covers opening the server state and wrapping it in the tool context.
  const auto start = Clock::now();
  auto opened = tw::mcp::open_state(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "start failed: %s\n", tw::to_string(opened.error()).c_str());
    return 1;
  }
  // The context refers to the state held by `opened`, which lives until main returns.
  const ToolContext ctx(*opened->state);
  const double start_ms = ms_since(start);
  std::printf("server start %.0f ms, %zu symbols\n", start_ms, ctx.symbols().symbols().size());

  // The same ten words feed both search_symbols and the router.
  const std::vector<std::string> words = {"getClass", "parse", "HashMap", "toString", "read",
                                          "Thread",   "zzqx",  "conect",  "Buffer",   "close"};
  std::vector<Json> symbol_queries;
  std::vector<Json> search_queries;
  for (const std::string& word : words) symbol_queries.push_back({{"query", word}});
  // Eight phrases. They become find_patterns arguments, and after the ten words they make up the
  // router's 18 queries.
  const std::vector<std::string> phrases = {
      "methods returning string",
      "exported methods with more than 3 params",
      "classes implementing serializable",
      "unused methods",
      "large methods in file java.base",
      "documented classes or interfaces",
      "async functions",
      "public methods returning void with 2 params",
  };
  std::vector<Json> pattern_queries;
  for (const std::string& phrase : phrases) pattern_queries.push_back({{"pattern", phrase}});
  for (const std::string& word : words) search_queries.push_back({{"query", word}});
  for (const std::string& phrase : phrases) search_queries.push_back({{"query", phrase}});
  std::vector<Json> batches;
  // Batches of three consecutive words. With ten words i takes 0, 3 and 6, giving three batches,
  // and the tenth word is left out because 9 + 3 > 10.
  for (size_t i = 0; i + 3 <= words.size(); i += 3)
    batches.push_back({{"queries", {words[i], words[i + 1], words[i + 2]}}});
  // Up to 40 symbols spread through the list plus up to 10 with the most callers.
  const auto picked = tw::bench::targets(ctx.symbols().symbols(), ctx.graph(), 40, 10);

  measure(ctx, filter, "search_symbols", &tw::mcp::tool_search_symbols, symbol_queries);
  measure(ctx, filter, "search (router)", &tw::mcp::router_search, search_queries);
  measure(ctx, filter, "batch_search (3 queries)", &tw::mcp::tool_batch_search, batches);
  measure(ctx, filter, "find_patterns", &tw::mcp::tool_find_patterns, pattern_queries);
  // Ten empty argument objects, so each call runs with the tool's defaults.
  measure(ctx, filter, "find_duplicates", &tw::mcp::tool_find_duplicates,
          std::vector<Json>(10, Json::object()));
  measure(ctx, filter, "related_symbols", &tw::mcp::tool_related_symbols,
          with_symbols(picked, Json::object()));
  measure(ctx, filter, "find_similar_code", &tw::mcp::tool_find_similar_code,
          with_symbols(picked, Json::object()));
  measure(ctx, filter, "find_error_handlers (callers)", &tw::mcp::tool_find_error_handlers,
          with_symbols(picked, Json::object()));
  // The same symbols as the row above, with "scope" set to "file" beside "symbol".
  measure(ctx, filter, "find_error_handlers (file)", &tw::mcp::tool_find_error_handlers,
          with_symbols(picked, {{"scope", "file"}}));
  return 0;
}
