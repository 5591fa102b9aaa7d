// Parse-run throughput (MB/s of source text) of `Parser::parse_files` on real source trees of
// this machine, with 1 and 8 worker threads. Trees: the JavaScript of /usr/lib/node_modules, the
// Python standard library and the C/C++ headers of /usr/include (or the directory in
// TW_BENCH_TREE for all three). Files above 1 MB are skipped, as the index run does by default;
// at most 96 MB are read per tree. Also one generated file of many small functions, at four sizes.
#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tbb/task_arena.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kMaxFileSize = 1 << 20;
constexpr size_t kMaxTotalBytes = 96u << 20;

std::vector<tw::SourceFile> load_tree(const fs::path& root) {
  std::vector<tw::SourceFile> files;
  std::error_code ec;
  size_t total = 0;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::end(it); it.increment(ec)) {
    if (ec) break;
    if (it->is_symlink(ec) || !it->is_regular_file(ec) || it->file_size(ec) > kMaxFileSize) {
      continue;
    }
    if (!tw::language_from_path(it->path())) continue;
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string rel = fs::relative(path, root, ec).generic_string();
    files.push_back({rel, buffer.str(), tw::fqn_stem(rel)});
    total += files.back().content.size();
    if (total >= kMaxTotalBytes) break;
  }
  return files;
}

void run_parse(benchmark::State& state, const fs::path& root) {
  static std::map<fs::path, std::vector<tw::SourceFile>> cache;
  auto& files = cache[root];
  if (files.empty()) files = load_tree(root);
  if (files.empty()) {
    state.SkipWithError("no source files under the tree");
    return;
  }
  size_t bytes = 0;
  for (const auto& f : files) bytes += f.content.size();
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      tw::Parser parser;
      auto result = parser.parse_files(files);
      benchmark::DoNotOptimize(result);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

fs::path tree_or(const char* fallback) {
  const char* custom = std::getenv("TW_BENCH_TREE");
  return custom != nullptr && *custom != '\0' ? fs::path(custom) : fs::path(fallback);
}

void BM_ParseJavaScriptTree(benchmark::State& state) {
  run_parse(state, tree_or("/usr/lib/node_modules"));
}
void BM_ParsePythonTree(benchmark::State& state) {
  run_parse(state, tree_or("/usr/lib/python3.11"));
}
void BM_ParseCHeaderTree(benchmark::State& state) { run_parse(state, tree_or("/usr/include")); }

// One generated file of one-line functions, each calling another (`def f1(): g1()`), of
// `state.range(0)` bytes: the cost of one long file must grow with its size, not its square
// (compare the times per byte across the sizes).
std::string generated_module(tw::Language language, size_t bytes) {
  std::string out;
  for (size_t i = 0;; ++i) {
    const std::string n = std::to_string(i);
    std::string line = language == tw::Language::Python
                           ? "def f" + n + "(): g" + n + "()\n"
                           : "function f" + n + "() { g" + n + "(); }\n";
    if (out.size() + line.size() > bytes) return out;
    out += line;
  }
}

// One generated TypeScript function returning a chain of calls, one link a line
// (`x\n.step()\n.step()...`), of about `bytes` bytes: each callee holds every link before it.
std::string generated_chain(size_t bytes) {
  std::string out = "export function f(x: any) {\n  return x";
  while (out.size() + 16 < bytes) out += "\n    .step()";
  return out + ";\n}\n";
}

void run_parse_of(benchmark::State& state, const char* path, std::string content) {
  const std::vector<tw::SourceFile> files{{path, std::move(content), tw::fqn_stem(path)}};
  for (auto _ : state) {
    tw::Parser parser;
    auto result = parser.parse_files(files);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files[0].content.size()));
}

void BM_ParseGeneratedPython(benchmark::State& state) {
  run_parse_of(state, "m.py",
               generated_module(tw::Language::Python, static_cast<size_t>(state.range(0))));
}
void BM_ParseGeneratedJavaScript(benchmark::State& state) {
  run_parse_of(state, "m.js",
               generated_module(tw::Language::JavaScript, static_cast<size_t>(state.range(0))));
}
void BM_ParseGeneratedChain(benchmark::State& state) {
  run_parse_of(state, "m.ts", generated_chain(static_cast<size_t>(state.range(0))));
}

BENCHMARK(BM_ParseJavaScriptTree)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParsePythonTree)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseCHeaderTree)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseGeneratedPython)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGeneratedJavaScript)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGeneratedChain)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
