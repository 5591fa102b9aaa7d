// The code graph's share of a server start: reading nodes and edges from the index database,
// building the graph and running PageRank (20 iterations, damping 0.85), each timed, with the
// process's peak resident memory over the read + build + PageRank (reset before, via clear_refs).
// Usage: graph_load synthetic [NODES...]   (default 10000 100000 1000000; 5 edges per node)
//        graph_load records [NODES...]     (the same without the store: build from records only)
//        graph_load INDEX_DB...            (stored indexes, e.g. <repo>/.tarn-wick/index.db)
// Run a Release build; each stored index is best measured in a process of its own.
#include "tw/core/log.h"
#include "tw/graph/centrality.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/test_access.h"

#include "graph_read.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A size line of /proc/self/status in MB: "VmHWM:" (peak resident set) or "VmRSS:" (current).
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0.0;
}
double peak_mb() { return status_mb("VmHWM:"); }
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using tw::bench::must;
using tw::bench::read_only_ms;

void measure_stored(tw::Database& db, int64_t repo_id, const std::string& label) {
  const double read = read_only_ms(db, repo_id);
  reset_peak();
  const double before = status_mb("VmRSS:");
  const auto start = Clock::now();
  tw::CodeGraph graph = must(tw::SymbolTable::read(db, repo_id)).build();
  const double load = ms_since(start);
  const auto pagerank_start = Clock::now();
  tw::centrality::compute_pagerank(graph, 20, 0.85);
  const double pagerank = ms_since(pagerank_start);
  std::printf(
      "%-28s nodes %8u edges %8u cycles %6zu | read only %7.1f ms | read+build %7.1f ms | "
      "pagerank %6.1f ms | total %7.1f ms | RSS before %5.1f MB, peak %6.1f MB, graph kept %6.1f "
      "MB\n",
      label.c_str(), graph.node_count(), graph.digraph.edge_count(), graph.cycles.size(), read,
      load, pagerank, load + pagerank, before, peak_mb(), status_mb("VmRSS:") - before);
  // The server's path after an edit: the graph built again from rows kept in memory.
  graph = tw::CodeGraph{};
  malloc_trim(0);
  const double rows_before = status_mb("VmRSS:");
  const auto table_start = Clock::now();
  const tw::SymbolTable rows = must(tw::SymbolTable::read(db, repo_id));
  const double table_read = ms_since(table_start);
  malloc_trim(0);
  const double rows_kept = status_mb("VmRSS:") - rows_before;
  double build = 1e300;
  for (int run = 0; run < 5; ++run) {
    graph = tw::CodeGraph{};
    const auto build_start = Clock::now();
    graph = rows.build();
    build = std::min(build, ms_since(build_start));
  }
  std::printf(
      "%-28s symbol table read %7.1f ms, build from it %7.1f ms (best of 5), table kept %6.1f "
      "MB\n",
      label.c_str(), table_read, build, rows_kept);
}

struct Synthetic {
  std::vector<std::vector<tw::CodeNode>> files;
  std::vector<tw::CodeEdge> edges;
};

// Files of 100 nodes. Names: 10% from 10 common words (1000 candidates each at 100k nodes), 40%
// from a pool of nodes/20 names, the rest unique. Each node has 5 outgoing edges, half into its own
// file; targets are written as the exact FQN (50%), the bare name (30%), a partial "N<i>::name"
// (10%) or a name that resolves to nothing (10%).
Synthetic make_synthetic(uint32_t count) {
  static const char* kCommon[] = {"get",  "set",  "run",   "init", "close",
                                  "open", "read", "write", "next", "size"};
  std::mt19937_64 random(42);
  std::vector<std::string> names(count), fqns(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t roll = random() % 10;
    names[i] = roll == 0  ? kCommon[random() % 10]
               : roll < 5 ? "pool" + std::to_string(random() % (count / 20 + 1))
                          : "fn" + std::to_string(i);
    fqns[i] = "file" + std::to_string(i / 100) + "::N" + std::to_string(i) + "::" + names[i];
  }
  Synthetic data;
  data.files.resize((count + 99) / 100);
  for (uint32_t i = 0; i < count; ++i) {
    tw::CodeNode node;
    node.fqn = tw::FQN(fqns[i]);
    node.name = names[i];
    node.file_path = "src/file" + std::to_string(i / 100) + ".rs";
    node.signature = "fn " + names[i] + "()";
    node.body_hash = std::string(64, 'a');
    data.files[i / 100].push_back(std::move(node));
  }
  data.edges.reserve(size_t{count} * 5);
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 5; ++k) {
      uint32_t target = static_cast<uint32_t>(random() % count);
      if (random() % 2 == 0)
        target = (i / 100) * 100 + static_cast<uint32_t>(random() % 100) % count;
      if (target >= count) target = count - 1;
      const uint64_t form = random() % 10;
      std::string written = form < 5   ? fqns[target]
                            : form < 8 ? names[target]
                            : form < 9 ? "N" + std::to_string(target) + "::" + names[target]
                                       : "missing" + std::to_string(target);
      tw::CodeEdge edge;
      edge.source = tw::FQN(fqns[i]);
      edge.target = tw::FQN(std::move(written));
      edge.file_path = "src/file" + std::to_string(i / 100) + ".rs";
      data.edges.push_back(std::move(edge));
    }
  }
  return data;
}

void write_store(tw::Database& db, int64_t repo_id, const Synthetic& data) {
  auto tx = must(db.transaction());
  must(db.begin_bulk_load());
  for (const auto& nodes : data.files) {
    const int64_t file = must(tw::store::files::upsert_file(
        db, repo_id, nodes.front().file_path, std::string(64, '0'), tw::Language::Rust, 100, 10));
    must(tw::store::nodes::insert_nodes(db, file, repo_id, nodes));
  }
  must(tw::store::edges::insert_edges(db, repo_id, data.edges));
  must(tx.commit());
  must(db.checkpoint());
}

void run_synthetic(uint32_t count, bool with_store) {
  Synthetic data = make_synthetic(count);
  std::vector<tw::CodeNode> all;
  for (const auto& nodes : data.files) all.insert(all.end(), nodes.begin(), nodes.end());
  // The best of 5 runs: the figures of a machine that other work does not disturb.
  double build = 1e300;
  double pagerank = 1e300;
  tw::CodeGraph graph;
  for (int run = 0; run < 5; ++run) {
    const auto build_start = Clock::now();
    graph = tw::CodeGraph::build(all, data.edges);
    build = std::min(build, ms_since(build_start));
    const auto pagerank_start = Clock::now();
    tw::centrality::compute_pagerank(graph, 20, 0.85);
    pagerank = std::min(pagerank, ms_since(pagerank_start));
  }
  std::printf(
      "synthetic %-8u (records)    nodes %8u edges %8u | build %7.1f ms | pagerank %6.1f ms "
      "| build+pagerank %7.1f ms (best of 5)\n",
      count, graph.node_count(), graph.digraph.edge_count(), build, pagerank, build + pagerank);
  std::fflush(stdout);
  if (!with_store) return;

  const auto dir = std::filesystem::temp_directory_path() /
                   ("tw-graph-bench-" + std::to_string(count) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    tw::Database db = must(tw::Database::open(dir / "index.db"));
    const int64_t repo_id = must(tw::store::repos::upsert_repo(db, "bench", "/bench"));
    write_store(db, repo_id, data);
    // Give the records back, so that the figures below show what the load itself holds.
    data = Synthetic{};
    all = {};
    all.shrink_to_fit();
    graph = tw::CodeGraph{};
    malloc_trim(0);
    measure_stored(db, repo_id, "synthetic " + std::to_string(count) + " (store)");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: graph_load synthetic|records [NODES...] | graph_load [table] INDEX_DB...\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "synthetic" || mode == "records") {
    std::vector<uint32_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<uint32_t>(std::stoul(argv[i])));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    for (uint32_t count : sizes) run_synthetic(count, mode == "synthetic");
    return 0;
  }
  // "table INDEX_DB": the symbol table's read alone (for a profiler).
  const bool table_only = mode == "table";
  if (table_only) tw::log::init_logging();  // TARN_WICK_LOG=debug shows the read's phases
  for (int i = table_only ? 2 : 1; i < argc; ++i) {
    tw::Database db = must(tw::Database::open(argv[i]));
    auto stmt =
        must(tw::DatabaseTestAccess::prepare(db, "SELECT id FROM repos ORDER BY id LIMIT 1"));
    if (!must(stmt.step())) {
      std::fprintf(stderr, "%s: no repository\n", argv[i]);
      return 1;
    }
    const int64_t repo_id = must(stmt.column_int64(0));
    if (table_only) {
      const auto start = Clock::now();
      const tw::SymbolTable table = must(tw::SymbolTable::read(db, repo_id));
      std::printf("symbol table: %zu symbols, %zu relations read in %.1f ms, peak RSS %.1f MB\n",
                  table.node_count(), table.edge_count(), ms_since(start), peak_mb());
      continue;
    }
    measure_stored(db, repo_id,
                   std::filesystem::path(argv[i]).parent_path().parent_path().filename());
  }
  return 0;
}
