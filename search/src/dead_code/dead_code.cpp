#include "tw/search/dead_code.h"

#include "tw/graph/traversal.h"

#include <limits>
#include <optional>
#include <string_view>
#include <tbb/parallel_invoke.h>
#include <unordered_map>

namespace tw::search {
namespace {

// The texts whose words count: every walked file, or the files that hold symbols, read behind
// the gate, when there is no walk or it fails.
std::vector<TextFile> texts_to_scan(const DeadCodeRequest& request, const WalkTexts& walk) {
  if (walk) {
    if (auto walked = walk()) return std::move(*walked);
  }
  std::vector<TextFile> texts;
  for (std::string_view path : request.symbols.file_paths()) {
    texts.push_back({std::string(path), std::string()});
  }
  return texts;
}

// Every candidate of the graph: a symbol whose name another text holds is set apart as unsure,
// so the longest of the rest come first whatever their number.
std::vector<const Symbol*> all_candidates(const CodeGraph& graph, const DeadCodeRequest& request) {
  return traversal::find_dead_code(graph, request.exclude_exported, request.exclude_tests,
                                   request.symbols, std::numeric_limits<uint64_t>::max());
}

// Whether `fqn` names a member of the type `type` ("Type::member", nested ones included).
bool is_member_of(std::string_view fqn, std::string_view type) {
  return fqn.size() > type.size() + 2 && fqn.starts_with(type) &&
         fqn.substr(type.size(), 2) == "::";
}

// The members of `type`: the symbols of its file named under its FQN, as positions in the table.
template <class Take>
void for_each_member(const SymbolTable& table, const Symbol& type, Take take) {
  if (!traversal::holds_members(type.kind)) return;
  for (const uint32_t at : table.in_file(type.file_path)) {
    if (is_member_of(table.symbols()[at].fqn, type.fqn)) take(at);
  }
}

// `listed` and the members of the types among them, each once: their names are looked for too.
std::vector<const Symbol*> with_type_members(const SymbolTable& table,
                                             std::vector<const Symbol*> listed) {
  const Symbol* first = table.symbols().data();
  std::vector<uint8_t> in(table.symbols().size(), 0);
  for (const Symbol* symbol : listed) in[static_cast<size_t>(symbol - first)] = 1;
  const size_t given = listed.size();
  for (size_t i = 0; i < given; ++i) {
    for_each_member(table, *listed[i], [&](uint32_t at) {
      if (in[at]) return;
      in[at] = 1;
      listed.push_back(&table.symbols()[at]);
    });
  }
  return listed;
}

// Per table position, whether the name of a symbol among `scanned` appears elsewhere.
std::vector<uint8_t> named_by_position(const SymbolTable& table,
                                       const std::vector<const Symbol*>& scanned,
                                       const std::vector<bool>& named) {
  const Symbol* first = table.symbols().data();
  std::vector<uint8_t> out(table.symbols().size(), 0);
  for (size_t i = 0; i < scanned.size(); ++i) {
    if (named[i]) out[static_cast<size_t>(scanned[i] - first)] = 1;
  }
  return out;
}

// Per candidate, whether it is unsure: its name appears elsewhere, or it is a type one of whose
// members no edge reaches while that member's name appears elsewhere. Such a name may be a call
// the graph could not tie (`3.Twice()` on a value of no known type), which uses the type too.
std::vector<uint8_t> unsure_marks(const std::vector<const Symbol*>& candidates,
                                  const std::vector<uint8_t>& named, const SymbolTable& table,
                                  const CodeGraph& graph) {
  const Symbol* first = table.symbols().data();
  const auto unreached = [&](std::string_view fqn) {
    const std::optional<NodeId> node = graph.node_index(fqn);
    return !node || (graph.digraph.in_degree(*node) == 0 && !graph.is_used_at_file_level(*node));
  };
  std::vector<uint8_t> marks(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i) {
    marks[i] = named[static_cast<size_t>(candidates[i] - first)];
    if (marks[i]) continue;
    for_each_member(table, *candidates[i], [&](uint32_t at) {
      if (named[at] && unreached(table.symbols()[at].fqn)) marks[i] = 1;
    });
  }
  return marks;
}

// The two lists of `candidates`, those `unsure` marks (by position) set apart.
DeadCode split(const std::vector<const Symbol*>& candidates, const std::vector<uint8_t>& unsure,
               uint64_t limit) {
  DeadCode listing;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const bool apart = unsure[i] != 0;
    std::vector<const Symbol*>& list = apart ? listing.unsure : listing.dead;
    if (list.size() < limit) list.push_back(candidates[i]);
    if (apart) {
      ++listing.unsure_total;
    } else {
      ++listing.dead_total;
      listing.dead_total_lines += traversal::dead_code_lines(*candidates[i]);
    }
  }
  return listing;
}

// With the graph at hand: it is searched while the repository is walked, and the names of the
// candidates and of their types' members are looked for.
DeadCode listed_with_graph(const DeadCodeRequest& request, const RepoFiles& files,
                           const WalkTexts& walk) {
  std::vector<const Symbol*> candidates;
  std::vector<TextFile> texts;
  tbb::parallel_invoke([&] { candidates = all_candidates(*request.graph, request); },
                       [&] { texts = texts_to_scan(request, walk); });
  const std::vector<const Symbol*> scanned = with_type_members(request.symbols, candidates);
  const std::vector<uint8_t> named =
      named_by_position(request.symbols, scanned, named_elsewhere(scanned, texts, files));
  return split(candidates, unsure_marks(candidates, named, request.symbols, *request.graph),
               request.limit);
}

// Without it: the graph is built while the names of every symbol that could be listed (and of
// their types' members) are looked for, which costs more names but no wait.
DeadCode listed_while_building(const DeadCodeRequest& request, const RepoFiles& files,
                               const WalkTexts& walk) {
  const std::vector<const Symbol*> scanned = with_type_members(
      request.symbols, traversal::possible_dead_code(request.symbols, request.exclude_exported,
                                                     request.exclude_tests));
  std::optional<CodeGraph> graph;
  std::vector<bool> found;
  tbb::parallel_invoke([&] { graph.emplace(request.symbols.build()); },
                       [&] {
                         const std::vector<TextFile> texts = texts_to_scan(request, walk);
                         found = named_elsewhere(scanned, texts, files);
                       });
  const std::vector<uint8_t> named = named_by_position(request.symbols, scanned, found);
  const std::vector<const Symbol*> candidates = all_candidates(*graph, request);
  return split(candidates, unsure_marks(candidates, named, request.symbols, *graph), request.limit);
}

}  // namespace

DeadCode list_dead_code(const DeadCodeRequest& request, const RepoFiles& files,
                        const WalkTexts& walk) {
  if (request.graph != nullptr) return listed_with_graph(request, files, walk);
  return listed_while_building(request, files, walk);
}

}  // namespace tw::search
