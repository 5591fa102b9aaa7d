// The raw parse floor of a source tree: reads every file that has a language and parses it with
// tree-sitter on all cores, nothing else. No indexer that parses with tree-sitter can beat this.
// Usage: parse_floor DIR [THREADS]
#include "tw/core/language.h"
#include "tw/parser/languages.h"
#include "tw/parser/tree_allocator.h"

#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Deleters that let unique_ptr free tree-sitter parsers and trees with the library's own delete
// functions.
struct ParserDelete {
  void operator()(TSParser* p) const noexcept { ts_parser_delete(p); }
};
struct TreeDelete {
  void operator()(TSTree* t) const noexcept { ts_tree_delete(t); }
};

// Walks root recursively, skipping unreadable folders and any entry whose name starts with a dot
// (a hidden folder is pruned whole). It keeps the regular files for which language_from_path gives
// a language; the first iterator error ends the walk and returns what was found so far.
std::vector<std::filesystem::path> source_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  auto it = std::filesystem::recursive_directory_iterator(
      root, std::filesystem::directory_options::skip_permission_denied, error);
  // increment(error) is used instead of ++ so a failing step ends the loop rather than throwing.
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && tw::language_from_path(it->path())) files.push_back(it->path());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  tw::use_scalable_tree_allocator();  // as the indexer does
  if (argc < 2) {
    std::fprintf(stderr, "usage: parse_floor DIR [THREADS]\n");
    return 2;
  }
  // Without a second argument, 8 threads are used.
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  // The limit caps TBB's parallelism only while this object lives, so it must outlast
  // parallel_for.
  oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(threads));
  // The clock starts before the walk, so seconds and MB/s include listing the files.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::filesystem::path> files = source_files(argv[1]);
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> parsed{0};
  oneapi::tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) {
    // Each worker thread makes one parser on its first file and reuses it; the language is set
    // again per file because files differ.
    thread_local std::unique_ptr<TSParser, ParserDelete> parser(ts_parser_new());
    std::ifstream in(files[i], std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // The dereference relies on source_files keeping only paths that have a language.
    const auto language = tw::language_from_path(files[i]);
    auto grammar = tw::languages::get_language_for_path(*language, files[i].string());
    // A file without a grammar, or whose grammar the parser rejects, returns before its bytes are
    // counted.
    if (!grammar || !ts_parser_set_language(parser.get(), *grammar)) return;
    std::unique_ptr<TSTree, TreeDelete> tree(ts_parser_parse_string(
        parser.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
    // Bytes are counted for every file that got this far, whether or not a tree came back; parsed
    // counts only non-null trees.
    bytes += text.size();
    if (tree) ++parsed;
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // MB/s divides by decimal megabytes (1e6 bytes).
  std::printf("files=%zu parsed=%llu bytes=%llu seconds=%.3f MB/s=%.1f\n", files.size(),
              static_cast<unsigned long long>(parsed.load()),
              static_cast<unsigned long long>(bytes.load()), seconds,
              static_cast<double>(bytes.load()) / 1e6 / seconds);
  return 0;
}
