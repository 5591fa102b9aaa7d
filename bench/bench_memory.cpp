// Session memory: recall over 10,000 stored observations of 10 sessions (the goal is a p50 under
// 100 ms per call), and the session listing. Synthetic, seeded notes; run a Release build.
#include "tw/memory/session.h"
#include "tw/store/db.h"

#include "temp_dir.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

constexpr int kSessions = 10;
constexpr int kObservationsPerSession = 1000;

// 24 common words of notes first, then 1000 made-up ones; picked with a log-uniform skew, so that
// a few words are in most notes and most are rare.
const std::vector<std::string>& words() {
  static const std::vector<std::string> kWords = [] {
    std::vector<std::string> w = {"the",    "cache",   "parser",  "fails",     "when",    "index",
                                  "config", "loading", "session", "handler",   "error",   "token",
                                  "graph",  "watcher", "returns", "undefined", "request", "timeout",
                                  "retry",  "stale",   "update",  "render",    "query",   "build"};
    const char* syllables[] = {"ka",  "lo",  "mi",  "ner", "tos", "vi",  "quen", "dra",
                               "pel", "sun", "gor", "bli", "fa",  "tre", "zu",   "wim"};
    for (int i = 0; static_cast<int>(w.size()) < 1024; ++i) {
      w.push_back(std::string(syllables[i % 16]) + syllables[(i / 16) % 16] +
                  syllables[(i / 256 + i) % 16]);
    }
    return w;
  }();
  return kWords;
}

using tw::bench::TempDir;

struct FilledMemory {
  TempDir dir;
  std::optional<tw::memory::SessionManager> session;
};

// Notes of 8 to 40 words, a tenth of them holding an error text or a qualified name; the last
// session is the running one.
FilledMemory& filled_memory() {
  static const std::unique_ptr<FilledMemory> kMemory = [] {
    auto memory = std::make_unique<FilledMemory>();
    std::mt19937_64 random(7);
    const auto& w = words();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pick = [&] {
      const auto index = static_cast<size_t>(std::exp(unit(random) * std::log(w.size() + 1.0)));
      return w[std::clamp<size_t>(index, 1, w.size()) - 1];
    };
    for (int s = 0; s < kSessions; ++s) {
      auto db = tw::Database::open_memory_db(memory->dir.path() / "memory.db");
      if (!db) std::abort();
      auto session = tw::memory::SessionManager::create(std::move(*db));
      if (!session || !session->db().begin()) std::abort();
      for (int o = 0; o < kObservationsPerSession; ++o) {
        std::string content;
        const int length = 8 + static_cast<int>(random() % 33);
        for (int i = 0; i < length; ++i) content += (i ? " " : "") + pick();
        if (o % 10 == 0) content += " TypeError: " + pick() + " is undefined";
        if (o % 10 == 5) content += " see Cache::" + pick();
        const std::vector<std::string> symbols = {"Cache::" + pick(), pick()};
        if (!session->save_observation("insight", content, symbols)) std::abort();
      }
      if (!session->db().commit()) std::abort();
      memory->session.emplace(std::move(*session));
    }
    return memory;
  }();
  return *kMemory;
}

// Reports the median call time as "p50_ms" beside Google Benchmark's mean.
template <class Call>
void time_calls(benchmark::State& state, Call&& call) {
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(millis.begin(), millis.begin() + millis.size() / 2, millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
}

void BM_SearchMemory(benchmark::State& state, std::string query) {
  auto& session = *filled_memory().session;
  size_t hits = 0;
  time_calls(state, [&] {
    auto found = session.search_memory(query, 10, /*include_stale=*/false);
    if (!found) std::abort();
    hits = found->total;
    benchmark::DoNotOptimize(found);
  });
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_SearchMemory, common_word, std::string("cache"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMemory, task, std::string("fix the cache when the parser fails"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMemory, error_text, std::string("TypeError: x is undefined"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMemory, qualified_name, std::string("Cache::kaloka"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMemory, rare_word, std::string("trezuwim"))
    ->Unit(benchmark::kMillisecond);
// A pasted log of 20,000 words: only its first 128 distinct terms are matched.
BENCHMARK_CAPTURE(BM_SearchMemory, long_text,
                  [] {
                    std::string text;
                    for (int i = 0; i < 20000; ++i)
                      text += words()[(i * 7919) % words().size()] + " ";
                    return text;
                  }())
    ->Unit(benchmark::kMillisecond);

void BM_SessionObservations(benchmark::State& state) {
  auto& session = *filled_memory().session;
  time_calls(state, [&] {
    auto listed = session.get_session_observations(/*include_stale=*/false, 20);
    if (!listed || listed->size() != 20) std::abort();
    benchmark::DoNotOptimize(listed);
  });
}
BENCHMARK(BM_SessionObservations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
