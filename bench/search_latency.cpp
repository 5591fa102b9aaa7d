// Latency of hybrid search and of the search pipeline on stored indexes of real repositories,
// over a fixed list of realistic queries (identifiers, phrases, error texts, typos): p50, p95
// and max per query, split into store time (the full-text and fuzzy searches) and in-memory
// time (TF-IDF, fusion, capsule with its file reads and skeletons, blast radius); the capsule's
// tokens against its budget; the read of the symbol table with its memory, and the graph built
// from it.
// Usage: search_latency REPO...   (a repository holding .tarn-wick/index.db; it is written to:
//        the repository row is registered, so run it on a copy). With SEARCH_DETAIL set, one
//        line per query: store time, pipeline, a separate capsule build and blast radius (ms).
// Run a Release build.
#include "tw/graph/ranked_graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/hybrid.h"
#include "tw/search/intent.h"
#include "tw/search/pipeline.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

template <class T, class E>
T must(tw::Result<T, E> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
  return std::move(result).value();
}

// Identifiers, phrases, error texts and typos from both code bases; each repository gets all.
const std::vector<std::string>& queries() {
  static const std::vector<std::string> kQueries = {
      "HashMap",
      "ConcurrentHashMap computeIfAbsent",
      "how does the class loader find resources",
      "NullPointerException",
      "fix IndexOutOfBoundsException in ArrayList",
      "StringBuildr append",
      "thread pool executor shutdown",
      "java.lang.IllegalArgumentException: Illegal capacity",
      "refactor ObjectInputStream readObject",
      "add support for TLS 1.3 handshake",
      "ConcurentModificationException",
      "BigDecimal divide rounding mode",
      "review changes to the LinkedList iterator",
      "Optional orElseThrow",
      "where is the garbage collector invoked?",
      "cannot find symbol",
      "http.ListenAndServe",
      "json Unmarshal into struct",
      "fix nil pointer dereference in the scheduler",
      "context deadline exceeded",
      "open /etc/hosts: no such file or directory",
      "strconv Atoi",
      "sync.Mutex Lock",
      "bufio.Scanner: token too long",
      "Marhsal",
      "runtime error: index out of range",
      "panic: close of closed channel",
      "time.Parse layout",
      "filepath Walk",
      "errors.Is wrap",
      "regexp MustCompile",
      "unexpected EOF",
      "atomic CompareAndSwap",
      "toString",
  };
  return kQueries;
}

struct Sample {
  double store_ms = 0;
  double memory_ms = 0;
  double total() const { return store_ms + memory_ms; }
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void report(const char* name, const std::vector<Sample>& samples) {
  std::vector<double> store, memory, total;
  for (const Sample& s : samples) {
    store.push_back(s.store_ms);
    memory.push_back(s.memory_ms);
    total.push_back(s.total());
  }
  std::printf(
      "  %-9s total p50 %7.2f p95 %7.2f max %7.2f | store p50 %7.2f p95 %7.2f | "
      "memory p50 %7.2f p95 %7.2f  (ms)\n",
      name, percentile(total, 0.5), percentile(total, 0.95),
      *std::max_element(total.begin(), total.end()), percentile(store, 0.5),
      percentile(store, 0.95), percentile(memory, 0.5), percentile(memory, 0.95));
}

void bench_repo(const std::filesystem::path& root) {
  const std::filesystem::path canonical = std::filesystem::canonical(root);
  tw::Database db = must(tw::Database::open(canonical / ".tarn-wick" / "index.db"), "open");
  const int64_t repo_id =
      must(tw::store::repos::upsert_repo(db, canonical.filename().native(), canonical.native()),
           "upsert_repo");
  std::printf("%s\n", canonical.c_str());

  const double rss_before = rss_mb();
  auto start = Clock::now();
  const tw::SymbolTable table = must(tw::SymbolTable::read(db, repo_id), "symbols");
  std::printf("  symbols: read %.0f ms, %zu symbols, %zu relations, texts %.1f MB, RSS +%.1f MB\n",
              ms_since(start), table.node_count(), table.edge_count(),
              static_cast<double>(table.text_bytes()) / 1048576.0, rss_mb() - rss_before);
  start = Clock::now();
  const tw::CodeGraph graph = tw::load_ranked_graph(table, tw::Config{});
  std::printf("  graph build + PageRank %.0f ms, %u nodes\n", ms_since(start), graph.node_count());
  const tw::search::RepoFiles files = must(tw::search::RepoFiles::open(canonical, 1048576), "root");

  constexpr int kRounds = 3;
  std::vector<Sample> hybrid_samples, pipeline_samples;
  uint64_t tokens = 0, budget = 0, over = 0, empty = 0;
  for (int round = -1; round < kRounds; ++round) {  // round -1 warms the page cache
    for (const std::string& query : queries()) {
      const tw::Intent intent = tw::intent::detect_intent(query);
      start = Clock::now();
      const tw::hybrid::StoreHits hits = tw::hybrid::gather_hits(db, query, repo_id, 20);
      const double store_ms = ms_since(start);
      start = Clock::now();
      const auto ranked = tw::hybrid::rank_hits(hits, graph, {query, intent, repo_id, 20, {}, {}});
      const double rank_ms = ms_since(start);

      start = Clock::now();
      auto result = tw::pipeline::run_pipeline_ext(
          db, graph, query, repo_id, {&files, 8000, std::nullopt, 0, &table, std::nullopt});
      const double pipeline_ms = ms_since(start);
      if (!result) std::exit(1);
      if (std::getenv("SEARCH_DETAIL") && round == 0) {
        auto t = Clock::now();
        auto cap = tw::capsule::build_capsule(ranked, table, graph, 8000, files);
        const double cap_ms = ms_since(t);
        t = Clock::now();
        std::vector<tw::FQN> seeds;
        for (size_t i = 0; i < ranked.size() && i < 5; ++i) seeds.push_back(ranked[i].fqn);
        auto br = tw::impact::compute_blast_radius(graph, seeds, 2);
        std::printf(
            "    %-45s store %6.1f pipeline %7.1f capsule %7.1f blast %5.1f entries "
            "%zu/%zu/%zu\n",
            query.c_str(), store_ms, pipeline_ms, cap_ms, ms_since(t), cap.pivots.size(),
            cap.adjacent.size(), cap.supporting.size());
      }
      if (round < 0) continue;
      hybrid_samples.push_back({store_ms, rank_ms});
      // The pipeline's store work is the same hit gathering, timed above.
      pipeline_samples.push_back({store_ms, std::max(0.0, pipeline_ms - store_ms)});
      if (round == 0) {
        const auto& capsule = result->capsule;
        tokens += capsule.total_tokens;
        budget += capsule.budget;
        over += capsule.total_tokens > capsule.budget ? 1 : 0;
        empty += ranked.empty() ? 1 : 0;
      }
    }
  }
  std::printf("  %zu queries x %d rounds (after one warm-up round)\n", queries().size(), kRounds);
  report("hybrid", hybrid_samples);
  report("pipeline", pipeline_samples);
  std::printf(
      "  capsule tokens: %llu of %llu budget in all (%.0f%%), %llu over budget, %llu "
      "queries without results\n",
      static_cast<unsigned long long>(tokens), static_cast<unsigned long long>(budget),
      100.0 * static_cast<double>(tokens) / static_cast<double>(budget),
      static_cast<unsigned long long>(over), static_cast<unsigned long long>(empty));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_latency REPO...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) bench_repo(argv[i]);
  return 0;
}
