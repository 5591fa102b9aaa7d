#include "tw/search/task_context.h"

#include "tw/core/language.h"
#include "tw/core/text.h"
#include "tw/core/tokens.h"
#include "tw/graph/impact.h"
#include "tw/graph/symbol_table.h"
#include "tw/parser/skeleton.h"
#include "tw/search/budget.h"
#include "tw/search/capsule.h"
#include "tw/search/intent.h"

#include "reduced_target.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

namespace tw::capsule {

namespace {

constexpr size_t kAutoTargets = 3;
constexpr size_t kKeyFunctions = 5;
constexpr size_t kMaxPeripheral = 10;
constexpr size_t kImpactSeeds = 5;
constexpr uint64_t kSmartWholeLines = 200;

struct Fractions {
  double target;
  double dependency;
};

Fractions fractions(Intent intent) {
  switch (intent) {
    case Intent::Explore:
      return {0.30, 0.40};
    case Intent::Debug:
      return {0.50, 0.35};
    case Intent::Modify:
      return {0.65, 0.25};
    case Intent::Refactor:
      return {0.45, 0.40};
    case Intent::Review:
      return {0.55, 0.30};
  }
  return {0.30, 0.40};
}

// The caller's paths in stored form, each once (first occurrence kept).
std::vector<std::string> normalized_targets(std::span<const std::string> paths,
                                            const search::RepoFiles& files) {
  std::vector<std::string> targets;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    std::string normal = files.normalize(path);
    if (seen.insert(normal).second) targets.push_back(std::move(normal));
  }
  return targets;
}

// The three files that lead the ranking: a file stands by its best-ranked symbol's score, so the
// file of the best match comes first however many weak matches another holds; the sum of its
// symbols' scores breaks ties, then the order in which the files were gathered.
std::vector<std::string> ranked_targets(std::span<const ranking::ScoredNode> ranked,
                                        const SymbolTable& nodes) {
  struct FileScore {
    std::string_view path;
    double best = 0.0;
    double sum = 0.0;
  };
  std::vector<FileScore> scores;
  std::unordered_map<std::string_view, size_t> position;
  for (const ranking::ScoredNode& scored : ranked) {
    const Symbol* node = nodes.find(scored.fqn.text);
    if (node == nullptr) continue;
    auto [it, added] = position.emplace(node->file_path, scores.size());
    if (added) scores.push_back({node->file_path, scored.score, 0.0});
    FileScore& file = scores[it->second];
    file.best = std::max(file.best, scored.score);
    file.sum += scored.score;
  }
  // The file of the first symbol with the top score leads, as it leads a search for the same
  // words; the others follow by their best score, their sum breaking ties.
  const auto lead =
      std::min_element(scores.begin(), scores.end(),
                       [](const FileScore& a, const FileScore& b) { return a.best > b.best; });
  if (lead != scores.end()) std::rotate(scores.begin(), lead, lead + 1);
  if (!scores.empty()) {
    std::stable_sort(scores.begin() + 1, scores.end(), [](const FileScore& a, const FileScore& b) {
      if (a.best != b.best) return a.best > b.best;
      return a.sum > b.sum;
    });
  }
  std::vector<std::string> targets;
  for (size_t i = 0; i < scores.size() && i < kAutoTargets; ++i) {
    targets.emplace_back(scores[i].path);
  }
  return targets;
}

// Each exported name of the file once, in store order; an import (an include) is no export.
std::vector<std::string> exported_names(const SymbolTable& nodes, std::string_view path) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (uint32_t i : nodes.in_file(path)) {
    const Symbol& node = nodes.symbols()[i];
    if (node.is_exported && node.kind != NodeKind::Import && seen.insert(node.name).second) {
      names.emplace_back(node.name);
    }
  }
  return names;
}

std::string standard_skeleton(const SkeletonMaker& maker, std::string_view path,
                              const std::string& text, Language language) {
  if (maker) return maker(path, text, language);
  return skeleton::generate_skeleton(text, language, SkeletonDetail::Standard);
}

struct Shown {
  std::string content;
  std::string_view detail;
};

Shown smart_content(const std::string& path, const std::string& text, Language language,
                    std::span<const ranking::ScoredNode> ranked, const SymbolTable& nodes,
                    const SkeletonMaker& maker) {
  std::string content = standard_skeleton(maker, path, text, language);
  size_t keys = 0;
  std::string key_text;
  for (const ranking::ScoredNode& scored : ranked) {
    if (keys == kKeyFunctions) break;
    const Symbol* node = nodes.find(scored.fqn.text);
    if (node == nullptr || node->file_path != path) continue;
    ++keys;
    const auto span = checked_span(node->span.start_byte, node->span.end_byte, text);
    if (!span) continue;
    key_text += fmt::format("// {}\n{}\n\n", node->fqn, *span);
  }
  if (keys == 0) return {std::move(content), "skeleton"};
  content += "\n\n// ── Key functions (full source) ──\n\n";
  content += key_text;
  return {std::move(content), "smart"};
}

Shown target_content(const std::string& path, const std::string& text,
                     std::optional<Language> language, TaskContextMode mode,
                     std::span<const ranking::ScoredNode> ranked, const SymbolTable& nodes,
                     const SkeletonMaker& maker) {
  if (!language || mode == TaskContextMode::Full) return {text, "full"};
  if (mode == TaskContextMode::Smart) {
    if (text::count_lines(text) <= kSmartWholeLines) return {text, "full"};
    return smart_content(path, text, *language, ranked, nodes, maker);
  }
  if (mode == TaskContextMode::Semantic) {
    return {skeleton::generate_skeleton(text, *language, SkeletonDetail::Semantic), "semantic"};
  }
  return {standard_skeleton(maker, path, text, *language), "skeleton"};
}

// The file as shown: its content and detail, its exported names and its content's tokens.
FileContext shown_file(std::string path, Shown shown, const SymbolTable& nodes) {
  std::vector<std::string> keys = exported_names(nodes, path);
  const uint64_t tokens = estimate_tokens(shown.content);
  return {std::move(path), std::move(shown.content), std::string(shown.detail), std::move(keys),
          tokens};
}

// The files the targets' symbols reach in one or two outgoing steps.
FileDependencies target_dependencies(const std::vector<std::string>& targets,
                                     const SymbolTable& nodes, const CodeGraph& graph) {
  std::vector<const Symbol*> from;
  for (const std::string& path : targets) {
    for (uint32_t i : nodes.in_file(path)) from.push_back(&nodes.symbols()[i]);
  }
  return graph.file_dependencies(from, nodes);
}

// What every phase reads.
struct Inputs {
  const TaskContextRequest& request;
  const SymbolTable& nodes;
  const CodeGraph& graph;
  const search::RepoFiles& files;
  const SkeletonMaker& make_skeleton;
  bool named() const { return !request.files_to_modify.empty(); }
};

// The files to edit: the caller's, or the files that lead the ranking.
std::vector<std::string> choose_targets(const Inputs& in) {
  return in.named() ? normalized_targets(in.request.files_to_modify, in.files)
                    : ranked_targets(in.request.ranked, in.nodes);
}

// Adds the target files that the budget holds; returns the tokens they take.
uint64_t add_target_files(const Inputs& in, std::span<const std::string> targets,
                          uint64_t target_budget, TaskContext& context) {
  uint64_t target_used = 0;
  for (const std::string& path : targets) {
    if (target_used >= target_budget) break;
    auto text = in.files.read_text(path);
    if (!text) {
      if (auto reason = search::refusal_reason(text.error()); reason && in.named()) {
        context.skipped.push_back({path, std::move(*reason)});
      }
      continue;
    }
    const bool first = context.target_files.empty();
    // A file shown whole needs no language: it is looked up only where a form is chosen.
    const auto language = [&] { return in.files.read_language(path, *text, in.request.indexed); };
    const std::optional<Language> shown_language =
        in.request.mode == TaskContextMode::Full ? std::nullopt : language();
    FileContext file = shown_file(path,
                                  target_content(path, *text, shown_language, in.request.mode,
                                                 in.request.ranked, in.nodes, in.make_skeleton),
                                  in.nodes);
    std::optional<uint64_t> cost =
        file_cost_within(file, FileRole::Target, first, target_budget - target_used);
    if (!cost) {
      // Later files end the phase. The first one is shown smaller, never replaced by another: a
      // smaller budget shows less of the same files.
      if (!first) break;
      const auto skeleton = [&]() -> std::optional<std::string> {
        const std::optional<Language> reduced_language =
            in.request.mode == TaskContextMode::Full ? language() : shown_language;
        if (!reduced_language) return std::nullopt;
        return standard_skeleton(in.make_skeleton, path, *text, *reduced_language);
      };
      std::optional<FileContext> reduced = reduced_first_target(
          {&file, *text, skeleton, in.request.ranked, target_budget, in.request.budget}, in.nodes);
      if (!reduced) break;
      file = std::move(*reduced);
      cost = file_cost(file, FileRole::Target, first);
    }
    context.target_files.push_back(std::move(file));
    target_used += *cost;
  }
  return target_used;
}

// The dependency candidates: the direct files, then the indirect ones, as views into `deps`.
std::vector<std::string_view> dependency_candidates(const FileDependencies& deps) {
  std::vector<std::string_view> candidates(deps.direct.begin(), deps.direct.end());
  candidates.insert(candidates.end(), deps.indirect.begin(), deps.indirect.end());
  return candidates;
}

// Adds the dependency skeletons that the budget holds; returns the tokens they take.
uint64_t add_dependency_files(const Inputs& in, std::span<const std::string_view> candidates,
                              uint64_t dependency_budget, TaskContext& context) {
  uint64_t dependency_used = 0;
  for (std::string_view path : candidates) {
    if (dependency_used >= dependency_budget) break;
    if (!language_from_path(path)) continue;
    auto text = in.files.read_text(path);
    if (!text) continue;
    const Language language = *in.files.read_language(path, *text, in.request.indexed);
    FileContext file = shown_file(
        std::string(path), {standard_skeleton(in.make_skeleton, path, *text, language), "skeleton"},
        in.nodes);
    // A dependency that does not fit ends the phase, the first one included.
    const std::optional<uint64_t> cost =
        file_cost_within(file, FileRole::Dependency, context.dependency_files.empty(),
                         dependency_budget - dependency_used);
    if (!cost) break;
    context.dependency_files.push_back(std::move(file));
    dependency_used += *cost;
  }
  return dependency_used;
}

// Sets the impact line when there are targets and it fits in what is `left`; returns its tokens.
uint64_t add_impact(const Inputs& in, std::span<const std::string> targets, uint64_t left,
                    TaskContext& context) {
  if (targets.empty()) return 0;
  // Named files: a change to them touches their own symbols, whatever the search found.
  std::vector<FQN> seeds;
  if (in.named()) {
    for (const std::string& path : targets) {
      for (const uint32_t position : in.nodes.in_file(path)) {
        seeds.push_back(FQN(in.nodes.symbols()[position].fqn));
      }
    }
  }
  for (size_t i = 0; !in.named() && i < in.request.ranked.size() && i < kImpactSeeds; ++i) {
    seeds.push_back(in.request.ranked[i].fqn);
  }
  const impact::BlastRadius radius = impact::compute_blast_radius(in.graph, seeds, 2);
  std::string impact =
      fmt::format("{} symbols potentially affected by changes", radius.total_affected);
  const uint64_t cost = impact_cost(impact);
  if (radius.total_affected == 0 || cost > left) return 0;
  context.impact = std::move(impact);
  return cost;
}

// Adds the peripheral files that fit in what is `left`, none of them `excluded`; returns their
// tokens.
uint64_t add_peripheral_files(const Inputs& in, std::unordered_set<std::string_view> excluded,
                              uint64_t left, TaskContext& context) {
  uint64_t used = 0;
  for (const ranking::ScoredNode& scored : in.request.ranked) {
    if (context.peripheral_files.size() == kMaxPeripheral) break;
    const Symbol* node = in.nodes.find(scored.fqn.text);
    if (node == nullptr || excluded.contains(node->file_path)) continue;
    FileSummary file{std::string(node->file_path), exported_names(in.nodes, node->file_path),
                     "peripheral", in.nodes.in_file(node->file_path).size()};
    const uint64_t cost = peripheral_cost(file, context.peripheral_files.empty());
    if (cost > left - used) break;
    excluded.insert(node->file_path);
    used += cost;
    context.peripheral_files.push_back(std::move(file));
  }
  return used;
}

}  // namespace

TaskContext build_task_context(const TaskContextRequest& request, const SymbolTable& nodes,
                               const CodeGraph& graph, const search::RepoFiles& files,
                               const SkeletonMaker& make_skeleton) {
  const Inputs in{request, nodes, graph, files, make_skeleton};
  TaskContext context;
  context.intent = std::string(intent::intent_word(request.intent));
  context.budget = request.budget;
  const std::vector<std::string> targets = choose_targets(in);
  const Fractions share = fractions(request.intent);
  const uint64_t target_used =
      add_target_files(in, targets, search::budget_share(request.budget, share.target), context);

  // A first target that took more than its share leaves the dependencies what remains.
  const uint64_t dependency_budget = std::min(
      search::budget_share(request.budget, share.dependency), request.budget - target_used);
  const FileDependencies deps = target_dependencies(targets, nodes, graph);
  const std::vector<std::string_view> candidates = dependency_candidates(deps);
  const uint64_t dependency_used = add_dependency_files(in, candidates, dependency_budget, context);

  // The impact line and the peripheral files take what the two phases left of the budget.
  uint64_t used = target_used + dependency_used;
  used += add_impact(in, targets, request.budget - used, context);
  std::unordered_set<std::string_view> excluded(targets.begin(), targets.end());
  excluded.insert(candidates.begin(), candidates.end());
  used += add_peripheral_files(in, std::move(excluded), request.budget - used, context);
  context.total_tokens = used;
  return context;
}

std::vector<std::string> TaskContext::all_file_paths() const {
  std::vector<std::string> paths;
  for (const FileContext& file : target_files) paths.push_back(file.path);
  for (const FileContext& file : dependency_files) paths.push_back(file.path);
  return paths;
}

}  // namespace tw::capsule
