// The structural analyses on a stored index: pattern queries, similar, related and duplicate
// functions and code smells, each called repeatedly on one symbol table read from the store;
// prints p50, p90 and the slowest call per analysis.
// Usage: bench_analyses INDEX_DB [FILTER]   (INDEX_DB e.g. a copy of <repo>/.tarn-wick/index.db:
//        opening it may write to it; FILTER: only the analyses whose label contains it). Run a
//        Release build.
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/duplication.h"
#include "tw/search/patterns.h"
#include "tw/search/related.h"
#include "tw/search/similarity.h"
#include "tw/search/smells.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/nodes.h"
#include "tw/store/test_access.h"

#include "bench_common.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock milliseconds from `start` to now on the steady clock. It times both the one-off store
// reads in main and each analysis call.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Unwraps a store result. On error it prints the message and exits with status 1, so every store
// call wrapped in it is fatal on failure. Moving out of the rvalue result hands back the payload
// without a copy.
template <class T>
T must(tw::Result<T, tw::DbError> result) {
  if (!result) {
    std::fprintf(stderr, "database error: %s\n", result.error().message.c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

// Runs `call` once per input (after one warm-up call) and prints the percentiles, for the
// analyses whose label contains `filter`.
void measure(std::string_view filter, const char* label, size_t inputs,
             const std::function<size_t(size_t)>& call) {
  // An empty filter (no second argument) matches every label, because `find` of an empty view
  // returns 0.
  if (std::string_view(label).find(filter) == std::string_view::npos) return;
  // The warm-up call uses input 0 and sits outside the timed loop. Its result goes to
  // DoNotOptimize so the call is not dropped.
  benchmark::DoNotOptimize(call(0));
  std::vector<double> wall;
  std::vector<double> cpu;
  // Sum of the result sizes over all timed calls. It is printed as "results", which shows the
  // analyses returned something.
  size_t found = 0;
  for (size_t i = 0; i < inputs; ++i) {
    const auto start = Clock::now();
    // The CPU clock starts after the wall clock and stops before it, so each wall interval
    // encloses its CPU interval.
    const double cpu_start = tw::bench::thread_cpu_ms();
    found += call(i);
    cpu.push_back(tw::bench::thread_cpu_ms() - cpu_start);
    wall.push_back(ms_since(start));
  }
  // Percentile 100 is the maximum. For 48 calls it picks sorted index min(47, 48) = 47, while p50
  // picks index 24.
  std::printf(
      "%-28s calls %4zu | wall p50 %7.2f p90 %7.2f max %7.2f ms | cpu p50 %7.2f p90 %7.2f ms "
      "| results %zu\n",
      label, wall.size(), tw::bench::percentile(wall, 50), tw::bench::percentile(wall, 90),
      tw::bench::percentile(wall, 100), tw::bench::percentile(cpu, 50),
      tw::bench::percentile(cpu, 90), found);
  // Flushing puts each analysis's line out as soon as it is measured, even when stdout is a pipe
  // and fully buffered.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_analyses INDEX_DB [FILTER]\n");
    return 2;
  }
  const std::string_view filter = argc == 3 ? argv[2] : "";
  tw::Database db = must(tw::Database::open(argv[1]));
  // Only the repository with the smallest id is measured. If the store holds several, the others
  // are ignored.
  auto stmt = must(tw::DatabaseTestAccess::prepare(db, "SELECT id FROM repos ORDER BY id LIMIT 1"));
  // `step` yields false when the query returns no row, so an index without any repository stops
  // here with status 1.
  if (!must(stmt.step())) {
    std::fprintf(stderr, "%s: no repository\n", argv[1]);
    return 1;
  }
  const int64_t repo_id = must(stmt.column_int64(0));

  // The three reads are timed separately. The node and edge lists are only counted and printed;
  // every analysis below works on `table` and `graph`.
  auto start = Clock::now();
  const std::vector<tw::CodeNode> nodes = must(tw::store::nodes::get_all_nodes(db, repo_id));
  const double nodes_ms = ms_since(start);
  start = Clock::now();
  const std::vector<tw::CodeEdge> edges = must(tw::store::edges::get_all_edges(db, repo_id));
  const double edges_ms = ms_since(start);
  start = Clock::now();
  const tw::SymbolTable table = must(tw::SymbolTable::read(db, repo_id));
  const double table_ms = ms_since(start);
  // Building the graph from the symbol table is not timed.
  const tw::CodeGraph graph = table.build();
  std::printf(
      "nodes %zu (read %.0f ms), edges %zu (read %.0f ms), symbol table (read %.0f ms), graph "
      "edges %u\n",
      nodes.size(), nodes_ms, edges.size(), edges_ms, table_ms, graph.digraph.edge_count());

  // Twelve phrases. The patterns analysis below cycles through them four times, which makes 48
  // calls each limited to 20 results.
  const std::vector<std::string> phrases = {
      "methods returning string",
      "exported methods with more than 3 params",
      "classes implementing serializable",
      "classes extends abstract",
      "unused methods",
      "large methods in file java.base",
      "documented classes or interfaces",
      "async functions",
      "public methods returning void with 2 params",
      "enums or structs or traits",
      "dead code in file jdk.internal",
      "parsers",
  };
  // `i % 12` maps calls 0..47 onto the phrases, so each phrase is timed four times.
  measure(filter, "patterns", phrases.size() * 4, [&](size_t i) {
    return tw::patterns::execute_pattern(phrases[i % phrases.size()], table, graph, 20).size();
  });

  // Up to 60 callable symbols spread through the list plus up to 10 with the highest in-degree.
  // The same symbol can appear in both groups.
  std::vector<const tw::Symbol*> picked;
  for (const tw::Symbol* symbol : tw::bench::targets(table.symbols(), graph, 60, 10)) {
    picked.push_back(symbol);
  }
  // One row per comparison mode. `label` lives until `measure` returns, so its `c_str()` stays
  // valid for the printout.
  for (const char* mode : {"all", "params", "return_type", "signature"}) {
    const std::string label = std::string("similar (") + mode + ")";
    measure(filter, label.c_str(), picked.size(), [&](size_t i) {
      return tw::similarity::find_similar(*picked[i], table.symbols(), mode, 10).size();
    });
  }
  measure(filter, "related", picked.size(), [&](size_t i) {
    return tw::related::find_related(picked[i]->fqn, graph, table, 10).size();
  });
  // The input index is ignored. All 20 calls run the same scan over the whole symbol list with
  // limit 20 and threshold 0.8, so the percentiles show call-to-call spread only. The same holds
  // for smells below.
  measure(filter, "duplicates (0.8, limit 20)", 20, [&](size_t) {
    return tw::duplication::find_duplicates(table.symbols(), 20, 0.8).size();
  });
  measure(filter, "smells", 20,
          [&](size_t) { return tw::smells::detect_smells(table.symbols()).size(); });
  return 0;
}
