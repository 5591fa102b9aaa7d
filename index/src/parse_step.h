// The parse step of an incremental run: the changed files parsed in one pass, the stored symbols
// of every other file that their calls name seeding the symbol table, so that calls into them
// resolve as in a full run; with them, the unchanged files whose calls could now resolve
// otherwise.
#pragma once

#include "tw/core/result.h"
#include "tw/core/rules.h"
#include "tw/parser/parser.h"
#include "tw/store/error.h"

#include "run_state.h"

#include <chrono>
#include <string_view>
#include <vector>

namespace tw::index::run {

/// The files one run parses (the changed ones, and the unchanged ones parsed again) and what the
/// parser made of them, in walk order.
struct ParseOutcome {
  std::vector<size_t> batch;
  std::vector<ParsedFile> parsed;
  /// The parse pass failed (logged): nothing is written.
  bool failed = false;
};

/// Parses the plan's changed files, their contents moved into the parser's inputs and freed file
/// by file as the parse goes; every node takes the layer that claims its file. When the changed
/// and vanished files define some name otherwise than the stored rows say, the unchanged files
/// whose stored edges could resolve through it are read and parsed again with the changed ones,
/// in one pass, so that every edge resolves as in a run from scratch. Fails only when the stored
/// rows cannot be read.
Result<ParseOutcome, DbError> parse_step(RunState& run,
                                         const std::vector<CompiledBinding>& bindings,
                                         std::chrono::microseconds parse_budget);

/// Every node takes the name of the layer that claims the file's path, if one does.
void apply_layer(const CompiledLayers& layers, std::string_view path, std::vector<CodeNode>& nodes);

}  // namespace tw::index::run
