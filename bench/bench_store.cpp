// Index database: writing 100k nodes and 500k edges in one transaction, and the latency of the
// symbol searches over that set. Synthetic, seeded data; run a Release build.
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"

#include "temp_dir.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// 1000 files of 100 nodes with 5 outgoing edges each give 100,000 nodes and 500,000 edges.
constexpr int kFiles = 1000;
constexpr int kNodesPerFile = 100;
constexpr int kEdgesPerNode = 5;

// 32 common words of code first, then 2000 made-up ones; picked with a log-uniform skew, so that a
// few words are everywhere and most are rare, as in real identifiers.
const std::vector<std::string>& words() {
  // Built once on first call through a function-local static, so every benchmark draws from the
  // same 2032 words.
  static const std::vector<std::string> kWords = [] {
    std::vector<std::string> w = {
        "parse",  "config", "load",   "save",    "render", "token",   "cache",  "index",
        "query",  "node",   "edge",   "graph",   "file",   "path",    "scan",   "build",
        "commit", "buffer", "stream", "session", "value",  "handler", "update", "resolve",
        "walk",   "hash",   "split",  "merge",   "format", "write",   "read",   "lookup"};
    const char* syllables[] = {"ka",  "lo",  "mi",  "ner", "tos", "vi",  "quen", "dra",
                               "pel", "sun", "gor", "bli", "fa",  "tre", "zu",   "wim"};
    // Adds made-up three-syllable words from the 16 syllables until the list holds 2032 entries:
    // 32 real ones and 2000 generated ones.
    for (int i = 0; static_cast<int>(w.size()) < 2032; ++i) {
      w.push_back(std::string(syllables[i % 16]) + syllables[(i / 16) % 16] +
                  syllables[(i / 256 + i) % 16]);
    }
    return w;
  }();
  return kWords;
}

// Turns the first letter from lower to upper case by ASCII offset. Every word in the list starts
// lowercase.
std::string capitalised(std::string word) {
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

struct FileData {
  std::string path;
  std::vector<tw::CodeNode> nodes;
  std::vector<tw::CodeEdge> edges;
};

// 1000 files of 100 nodes (10 classes with 9 methods each) and
// 5 calls out of every node to nodes anywhere in the repository.
const std::vector<FileData>& synthetic_repository() {
  // A fixed seed of 42 makes every run generate the same repository.
  static const std::vector<FileData> kFilesData = [] {
    std::mt19937_64 random(42);
    const auto& w = words();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pick = [&] {
      // exp(u · ln 2033) falls in [1, 2033). Clamping to 1..2032 and subtracting 1 gives an index
      // from 0 to 2031. Half of all picks (u < 0.5) land at or below sqrt(2033) ≈ 45, that is
      // index 44 or lower, so the common words at the front dominate.
      const auto index = static_cast<size_t>(std::exp(unit(random) * std::log(w.size() + 1.0)));
      return w[std::clamp<size_t>(index, 1, w.size()) - 1];
    };
    std::vector<FileData> files(kFiles);
    std::vector<std::string> all_fqns;
    for (int f = 0; f < kFiles; ++f) {
      FileData& file = files[f];
      // The stem ends in the file number, so fqns are unique across files. Node names end in their
      // position, so they are unique within a file.
      const std::string stem = pick() + "_" + pick() + std::to_string(f);
      file.path = "src/" + pick() + "/" + stem + ".ts";
      std::string parent;
      for (int n = 0; n < kNodesPerFile; ++n) {
        tw::CodeNode node;
        // Nodes 0, 10, 20 and so on are classes, and the nine after each are its methods. Node 0
        // is a class, so `parent` is always set before the first method uses it.
        if (n % 10 == 0) {
          node.kind = tw::NodeKind::Class;
          node.name = capitalised(pick()) + capitalised(pick()) + std::to_string(n);
          node.fqn = tw::FQN(stem + "::" + node.name);
          parent = node.fqn.text;
        } else {
          node.kind = tw::NodeKind::Method;
          node.name = pick() + capitalised(pick()) + std::to_string(n);
          node.fqn = tw::FQN(parent + "::" + node.name);
          node.parent_fqn = parent;
          node.params = {{"input", "string", std::nullopt}, {"options", std::nullopt, "{}"}};
          node.return_type = "Promise<void>";
        }
        node.signature = node.name + "(input: string, options = {}): Promise<void>";
        node.docstring = "Does the " + pick() + " of the " + pick() + " " + pick() + ".";
        // The hash repeats one of six letters chosen by n % 6, so many nodes share each body hash.
        node.body_hash = std::string(64, 'a' + static_cast<char>(n % 6));
        // Node n spans rows 10n to 10n+8, matching line_count 9.
        node.span.start_row = static_cast<uint32_t>(n * 10);
        node.span.end_row = node.span.start_row + 8;
        node.span.end_byte = 400;
        node.line_count = 9;
        node.complexity = 3;
        // Every fqn is collected before any edge is made, so edges can point at nodes in later
        // files.
        all_fqns.push_back(node.fqn.text);
        file.nodes.push_back(std::move(node));
      }
    }
    for (FileData& file : files) {
      for (const tw::CodeNode& node : file.nodes) {
        // The first edge of each node is an import and the other four are calls. Targets are drawn
        // uniformly from all 100,000 nodes and can be the node itself.
        for (int e = 0; e < kEdgesPerNode; ++e) {
          tw::CodeEdge edge;
          edge.source = node.fqn;
          edge.target = tw::FQN(all_fqns[random() % all_fqns.size()]);
          edge.kind = e == 0 ? tw::EdgeKind::Imports : tw::EdgeKind::Calls;
          edge.file_path = file.path;
          edge.span = tw::Span{10, 20, node.span.start_row + 1, 4, node.span.start_row + 1, 14};
          file.edges.push_back(std::move(edge));
        }
      }
    }
    return files;
  }();
  return kFilesData;
}

using tw::bench::TempDir;

struct FilledDatabase {
  TempDir dir;
  std::optional<tw::Database> db;
  int64_t repo_id = 0;
};

// Writes the whole synthetic repository in one transaction, as an index run does.
void write_repository(tw::Database& db, int64_t repo_id) {
  // A single transaction around all 1000 files. Any store failure aborts the process.
  auto tx = db.transaction();
  if (!tx) std::abort();
  for (const FileData& file : synthetic_repository()) {
    auto id = tw::store::files::upsert_file(db, repo_id, file.path, std::string(64, '0'),
                                            tw::Language::TypeScript, 4000, 100);
    // Deleting before inserting follows the order an index run uses for a re-indexed file. On a
    // fresh database these deletes find nothing. The chain stops at the first failed step and
    // aborts.
    if (!id || !tw::store::nodes::delete_nodes_for_file(db, *id) ||
        !tw::store::edges::delete_edges_for_file(db, repo_id, file.path) ||
        !tw::store::nodes::insert_nodes(db, *id, repo_id, file.nodes) ||
        !tw::store::edges::insert_edges(db, repo_id, file.edges)) {
      std::abort();
    }
  }
  // The commit and the checkpoint both fall inside the timed region of the insert benchmark.
  if (!tx->commit() || !db.checkpoint()) std::abort();
}

FilledDatabase& filled_database() {
  // Allocated on first use and never destroyed, so the filled database and its folder stay for the
  // whole process and every search benchmark shares them.
  static FilledDatabase* filled = [] {
    auto* f = new FilledDatabase;
    f->db.emplace(tw::Database::open(f->dir.path() / "index.db").value());
    f->repo_id = tw::store::repos::upsert_repo(*f->db, "bench", "/bench").value();
    write_repository(*f->db, f->repo_id);
    return f;
  }();
  return *filled;
}

// Generating the synthetic data here keeps it out of the first iteration's timing.
void BM_InsertNodesAndEdgesInOneTransaction(benchmark::State& state) {
  synthetic_repository();
  for (auto _ : state) {
    // Creating the folder, database and repository row is paused, so only `write_repository` is
    // timed.
    state.PauseTiming();
    auto dir = std::make_unique<TempDir>();
    auto db = tw::Database::open(dir->path() / "index.db").value();
    const int64_t repo_id = tw::store::repos::upsert_repo(db, "bench", "/bench").value();
    state.ResumeTiming();
    write_repository(db, repo_id);
    state.PauseTiming();
    // The node count is read with timing paused. It only keeps the database work from being
    // optimised away.
    benchmark::DoNotOptimize(tw::store::nodes::node_count(db, repo_id).value());
    state.ResumeTiming();
  }
  // Each iteration writes 100,000 nodes and 500,000 edges, which counts as 600,000 items.
  state.SetItemsProcessed(state.iterations() * kFiles * kNodesPerFile * (1 + kEdgesPerNode));
  state.counters["nodes"] = kFiles * kNodesPerFile;
  state.counters["edges"] = kFiles * kNodesPerFile * kEdgesPerNode;
}
BENCHMARK(BM_InsertNodesAndEdgesInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

// Common words, a task sentence, an identifier, rare words, and a miss (which runs the
// name-prefix fallback).
void BM_FtsSearch(benchmark::State& state, const char* query) {
  // The shared database is filled before the loop on first use, so filling it is never timed.
  FilledDatabase& f = filled_database();
  size_t hits = 0;
  for (auto _ : state) {
    auto result = tw::store::search::fts_search(*f.db, query, f.repo_id, 20);
    if (!result) std::abort();
    // Hits are summed over all iterations and then divided by the iteration count, giving the
    // average number of hits per query.
    hits += result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits/query"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_FtsSearch, common_words, "parse config")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FtsSearch, task, "how does the cache get invalidated")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FtsSearch, identifier, "renderToken")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FtsSearch, rare_words, "trezuwim dranerpel")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FtsSearch, miss, "qqqzzz")->Unit(benchmark::kMicrosecond);

// A query whose first term fills the list by prefix, one found only as a substring, one found
// only through edit variants, and one that matches nothing (every pass, every variant).
void BM_FuzzySearch(benchmark::State& state, const char* query) {
  // Like the full-text benchmark, this reuses the shared database and reports average hits per
  // query with a limit of 20.
  FilledDatabase& f = filled_database();
  size_t hits = 0;
  for (auto _ : state) {
    auto result = tw::store::search::fuzzy_search(*f.db, query, f.repo_id, 20);
    if (!result) std::abort();
    hits += result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits/query"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_FuzzySearch, prefix, "parseConfig")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzySearch, substring, "Handler12")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzySearch, edit_variant, "hnadlerCahce")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzySearch, no_match, "zqxjkvwy quorbl")->Unit(benchmark::kMicrosecond);

void BM_SuggestCorrections(benchmark::State& state) {
  FilledDatabase& f = filled_database();
  for (auto _ : state) {
    // One fixed query with at most 5 suggestions, over the same shared database.
    auto result = tw::store::search::suggest_corrections(*f.db, "parseConfg", f.repo_id, 5);
    if (!result) std::abort();
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SuggestCorrections)->Unit(benchmark::kMillisecond);

// The fixed per-run cost of an index run's path work on an unchanged repository: rewriting absolute
// edge paths (one indexed UPDATE per file) and removing vanished files (none vanished).
void BM_NormalizeEdgePaths(benchmark::State& state) {
  FilledDatabase& f = filled_database();
  std::vector<std::string> paths;
  // All 1000 file paths are passed in, as an unchanged repository would list them.
  for (const FileData& file : synthetic_repository()) paths.push_back(file.path);
  for (auto _ : state) {
    auto changed = tw::store::files::normalize_edge_paths(*f.db, f.repo_id, "/bench", paths);
    // The stored edge paths are already relative ("src/..."), so every call must change nothing.
    // Any change aborts, which keeps the shared database the same for later benchmarks.
    if (!changed || *changed != 0) std::abort();
  }
}
BENCHMARK(BM_NormalizeEdgePaths)->Unit(benchmark::kMillisecond);

void BM_DeleteRemovedFilesNoneVanished(benchmark::State& state) {
  FilledDatabase& f = filled_database();
  std::vector<std::string> paths;
  for (const FileData& file : synthetic_repository()) paths.push_back(file.path);
  for (auto _ : state) {
    // Every stored file is listed as present, so zero deletions is required. A deletion would
    // shrink the shared data the other benchmarks read.
    auto deleted = tw::store::files::delete_removed_files(*f.db, f.repo_id, paths);
    if (!deleted || *deleted != 0) std::abort();
  }
}
BENCHMARK(BM_DeleteRemovedFilesNoneVanished)->Unit(benchmark::kMillisecond);

void BM_GetAllNodesAndEdges(benchmark::State& state) {
  FilledDatabase& f = filled_database();
  for (auto _ : state) {
    // Each iteration reads all 100,000 nodes and 500,000 edges of the repository.
    auto nodes = tw::store::nodes::get_all_nodes(*f.db, f.repo_id);
    auto edges = tw::store::edges::get_all_edges(*f.db, f.repo_id);
    if (!nodes || !edges) std::abort();
    benchmark::DoNotOptimize(nodes);
    benchmark::DoNotOptimize(edges);
  }
}
BENCHMARK(BM_GetAllNodesAndEdges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
