// Any bytes as a source file of any language: the parse run (node, edge and binding extraction)
// and every skeleton level never crash, hang or trip a sanitizer. The first byte picks the file
// kind (see kKinds), the rest is the file text. TW_FUZZ_EXTRACT_EXT=<extension> pins the kind,
// so that one fuzzer process explores one language.
#include "tw/core/language.h"
#include "tw/core/rules.h"
#include "tw/core/types.h"
#include "tw/parser/parser.h"
#include "tw/parser/skeleton.h"
#include "tw/parser/source_language.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every extension that selects a distinct language or grammar.
constexpr std::array<std::string_view, 10> kKinds = {"ts", "tsx",  "js", "py",  "rs",
                                                     "go", "java", "c",  "cpp", "cs"};

constexpr std::array<tw::SkeletonDetail, 4> kDetails = {
    tw::SkeletonDetail::Minimal, tw::SkeletonDetail::Standard, tw::SkeletonDetail::Detailed,
    tw::SkeletonDetail::Semantic};

std::optional<size_t> pinned_kind() {
  const char* pinned = std::getenv("TW_FUZZ_EXTRACT_EXT");
  if (pinned == nullptr) return std::nullopt;
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i] == pinned) return i;
  }
  return std::nullopt;
}

// One binding with capture groups in its target, one that matches the empty text everywhere.
std::vector<tw::CompiledBinding> fuzz_bindings() {
  tw::ProjectRules rules;
  rules.bindings.push_back({.name = "http",
                            .source_layer = "a",
                            .target_layer = "b",
                            .pattern = R"(fetch\(["'](/\w+)/(\w*)["'])",
                            .target_fqn = "api::$1::$2$3",
                            .edge_kind = "calls",
                            .description = std::nullopt});
  rules.bindings.push_back({.name = "empty",
                            .source_layer = "a",
                            .target_layer = "b",
                            .pattern = R"(\s*)",
                            .target_fqn = "ws::$1",
                            .edge_kind = "imports",
                            .description = std::nullopt});
  return rules.compile_bindings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::optional<size_t> pinned = pinned_kind();
  static const std::vector<tw::CompiledBinding> bindings = fuzz_bindings();
  const std::string_view ext = kKinds[pinned.value_or(data[0] % kKinds.size())];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  tw::SourceFile file{
      .path = "src/fuzz." + std::string(ext), .content = std::string(text), .stem = "fuzz"};
  // A shorter budget than an index run's keeps a grammar that gets stuck within libFuzzer's
  // -timeout, so that a report of one means our own code hangs.
  tw::Parser parser =
      tw::Parser().with_bindings(bindings).with_parse_budget(std::chrono::seconds(1));
  (void)parser.parse_files({file});

  const std::optional<tw::Language> language =
      tw::languages::source_language(file.path, text, false);
  if (language) {
    for (tw::SkeletonDetail detail : kDetails) {
      (void)tw::skeleton::generate_skeleton(text, *language, detail);
    }
  }
  return 0;
}
