// The dead-code listing of the dead-code tool, the audit report and the `dead-code` command: the
// symbols no edge of the graph reaches (`traversal::find_dead_code`), longest first, split into
// those whose name no other text of the repository holds and those whose name appears elsewhere
// (`search::named_elsewhere`), which are unsure. The repository's files are walked under the
// index's ignore rules and read through the file-access layer; results point into the table.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tw::mcp {

struct DeadCodeRequest {
  /// The repository, read under `config`'s ignore rules, secret rules and size bound.
  const std::filesystem::path& root;
  const Config& config;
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

struct DeadCode {
  /// Unreferenced, and their name appears nowhere else: the longest first.
  std::vector<const Symbol*> dead;
  /// Unreferenced, but their name appears in another file or elsewhere in their own.
  std::vector<const Symbol*> unsure;
};

/// Fails only when the root cannot be opened for reading.
Result<DeadCode> list_dead_code(const DeadCodeRequest& request);

}  // namespace tw::mcp
