// The index run on a real source tree (TW_BENCH_TREE, default the Python standard library under
// /usr/lib/python3.11): a cold run into an empty database, a warm run where nothing changed, and
// a run where one file's stored hash differs. The run's own INFO lines on stderr give the time of
// each phase. Run a Release build; the tree is only read.
#include "tw/core/log.h"
#include "tw/index/indexer.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"
#include "tw/store/test_access.h"

#include "temp_dir.h"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdlib.h>
#include <string>

namespace {

std::filesystem::path tree() {
  const char* env = ::getenv("TW_BENCH_TREE");
  return env != nullptr && *env != '\0' ? std::filesystem::path(env)
                                        : std::filesystem::path("/usr/lib/python3.11");
}

// A fresh database in a temporary folder, removed with the object.
struct ScratchDb {
  tw::bench::TempDir dir;  // declared first: it goes after the database
  std::optional<tw::Database> db;
  int64_t repo_id = 0;

  ScratchDb() {
    db.emplace(tw::Database::open(dir.path() / "index.db").value());
    repo_id = tw::store::repos::upsert_repo(*db, "bench", tree().string()).value();
  }
};

tw::index::IndexStats run(ScratchDb& scratch, benchmark::State& state) {
  tw::Result<tw::index::IndexStats> stats =
      tw::index::Indexer().index_repo(*scratch.db, scratch.repo_id, tree());
  if (!stats) {
    state.SkipWithError(tw::to_string(stats.error()).c_str());
    return {};
  }
  return *stats;
}

void report(benchmark::State& state, const tw::index::IndexStats& stats) {
  state.counters["files_indexed"] = static_cast<double>(stats.files_indexed);
  state.counters["files_unchanged"] = static_cast<double>(stats.files_unchanged);
  state.counters["nodes"] = static_cast<double>(stats.nodes);
  state.counters["edges"] = static_cast<double>(stats.edges);
}

void BM_IndexCold(benchmark::State& state) {
  tw::index::IndexStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    auto scratch = std::make_unique<ScratchDb>();
    state.ResumeTiming();
    stats = run(*scratch, state);
    state.PauseTiming();
    scratch.reset();
    state.ResumeTiming();
  }
  report(state, stats);
}

void BM_IndexWarm(benchmark::State& state) {
  ScratchDb scratch;
  run(scratch, state);
  tw::index::IndexStats stats;
  for (auto _ : state) stats = run(scratch, state);
  report(state, stats);
}

void BM_IndexOneChanged(benchmark::State& state) {
  ScratchDb scratch;
  run(scratch, state);
  tw::index::IndexStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    // The run compares hashes only, so a stored hash that differs stands for an edited file.
    (void)tw::DatabaseTestAccess::execute(
        *scratch.db,
        "UPDATE files SET blake3_hash = 'changed' WHERE id = (SELECT min(id) FROM files)");
    state.ResumeTiming();
    stats = run(scratch, state);
  }
  report(state, stats);
}

BENCHMARK(BM_IndexCold)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IndexWarm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexOneChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  tw::log::init_logging();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
