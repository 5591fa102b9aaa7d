// How much each skeleton level leaves of real source files, per language: for every file with a
// language under the given roots (at most N per root, spread evenly over the sorted file list),
// the skeleton at the four levels, summed per language, printed as one table row per language
// with the reduction (1 - skeleton bytes / source bytes) at each level. A row whose minimal
// skeleton is not smaller than its standard one is marked, and the exit status is then 1.
// Usage: skeleton_reduction [--max-files N] ROOT...
#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/skeleton.h"
#include "tw/parser/source_language.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <oneapi/tbb/parallel_for.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<tw::SkeletonDetail, 4> kLevels = {
    tw::SkeletonDetail::Minimal, tw::SkeletonDetail::Standard, tw::SkeletonDetail::Detailed,
    tw::SkeletonDetail::Semantic};

struct Totals {
  size_t files = 0;
  uint64_t source = 0;
  std::array<uint64_t, kLevels.size()> skeleton{};
};

std::vector<fs::path> source_files(const fs::path& root) {
  std::vector<fs::path> files;
  if (fs::is_regular_file(root)) {
    if (tw::language_from_path(root)) files.push_back(root);
    return files;
  }
  std::error_code error;
  auto it =
      fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && tw::language_from_path(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// At most `limit` files, evenly spaced over the sorted list.
std::vector<fs::path> sample(const std::vector<fs::path>& files, size_t limit) {
  if (files.size() <= limit) return files;
  std::vector<fs::path> out;
  for (size_t i = 0; i < limit; ++i) out.push_back(files[i * files.size() / limit]);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

double reduction(uint64_t skeleton, uint64_t source) {
  if (source == 0) return 0.0;
  return (1.0 - static_cast<double>(skeleton) / static_cast<double>(source)) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t max_files = 400;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--max-files" && i + 1 < argc) {
      max_files = static_cast<size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.empty()) {
    std::fprintf(stderr, "usage: skeleton_reduction [--max-files N] ROOT...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    for (fs::path& file : sample(source_files(root), max_files)) files.push_back(std::move(file));
  }
  struct Result {
    tw::Language language = tw::Language::C;
    uint64_t source = 0;
    std::array<uint64_t, kLevels.size()> skeleton{};
  };
  std::vector<Result> results(files.size());
  oneapi::tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) {
    const std::string text = read_file(files[i]);
    Result& result = results[i];
    result.language =
        *tw::languages::source_language(files[i].native(), text, /*cpp_beside=*/false);
    result.source = text.size();
    for (size_t level = 0; level < kLevels.size(); ++level) {
      result.skeleton[level] =
          tw::skeleton::generate_skeleton(text, result.language, kLevels[level]).size();
    }
  });
  std::map<std::string, Totals> by_language;
  for (const Result& result : results) {
    Totals& totals = by_language[std::string(tw::to_string(result.language))];
    ++totals.files;
    totals.source += result.source;
    for (size_t level = 0; level < kLevels.size(); ++level) {
      totals.skeleton[level] += result.skeleton[level];
    }
  }
  std::printf("| language | files | source bytes | minimal | standard | detailed | semantic |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  bool minimal_smaller = true;
  for (const auto& [language, totals] : by_language) {
    std::printf("| %s | %zu | %llu |", language.c_str(), totals.files,
                static_cast<unsigned long long>(totals.source));
    for (uint64_t skeleton : totals.skeleton) {
      std::printf(" %.1f%% |", reduction(skeleton, totals.source));
    }
    const bool smaller = totals.skeleton[0] < totals.skeleton[1];
    minimal_smaller = minimal_smaller && smaller;
    std::printf("%s\n", smaller ? "" : " minimal NOT smaller than standard");
  }
  return minimal_smaller ? 0 : 1;
}
