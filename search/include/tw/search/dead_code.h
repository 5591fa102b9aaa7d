// The dead-code listing of the dead-code tool, the audit report and the `dead-code` command: the
// symbols no edge of the graph reaches (`traversal::find_dead_code`), longest first, split into
// those whose name no other text of the repository holds and those whose name appears elsewhere
// (`named_elsewhere`), which are unsure. The texts are those the caller's walk gives, read through
// `RepoFiles`; results point into the table.
#pragma once

#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/mentions.h"
#include "tw/search/repo_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tw::search {

struct DeadCodeRequest {
  const SymbolTable& symbols;
  /// The graph built from `symbols`; when null, it is built here while the repository's texts
  /// are scanned for the names of every symbol that could be listed.
  const CodeGraph* graph = nullptr;
  /// Skip exported symbols.
  bool exclude_exported = true;
  /// Skip symbols of test files.
  bool exclude_tests = true;
  /// The most symbols each of the two lists keeps (0 keeps none).
  uint64_t limit = 0;
};

/// The walk of the repository: every file that the index's ignore rules keep, not only those it
/// parses (a name used from assembly, a template or a build script is used all the same); none
/// when the walk fails. Called once, while the graph is searched or built.
using WalkTexts = std::function<std::optional<std::vector<TextFile>>()>;

struct DeadCode {
  /// Unreferenced, and their name appears nowhere else: the longest first, at most the limit.
  std::vector<const Symbol*> dead;
  /// Unreferenced, but their name appears in another file or elsewhere in their own, or (a type)
  /// that of one of their listed members does.
  std::vector<const Symbol*> unsure;
  /// How many symbols each list would hold without the limit, and the lines of all the dead
  /// ones (`traversal::dead_code_lines`).
  uint64_t dead_total = 0;
  uint64_t dead_total_lines = 0;
  uint64_t unsure_total = 0;
};

/// The listing, the names looked for in the texts `walk` gives, read through `files`; when there
/// is no walk or it fails, in the files that hold symbols, read behind `files`' gate.
DeadCode list_dead_code(const DeadCodeRequest& request, const RepoFiles& files,
                        const WalkTexts& walk);

}  // namespace tw::search
