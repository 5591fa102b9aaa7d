// Which unchanged files an incremental run parses again: those holding a stored call, heritage or
// import edge whose target could resolve differently now, because a written, added, moved or
// vanished file defines a name otherwise than the stored rows say. Looked up name by name on the
// stored node names and edge targets, never by a pass over every edge.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include "parse_step.h"
#include "run_state.h"

#include <string>
#include <vector>

namespace tw::index::run {

/// The names whose qualified names, in the order a run registers them, the parsed files and the
/// vanished ones change: a parsed file's names whose list differs from its stored rows' (every
/// name of a new or moved file), and every name of a vanished file. Sorted, each once. Read
/// before anything of the run is written.
Result<std::vector<std::string>, DbError> redefined_names(RunState& run, const ParseOutcome& parse);

/// The files of `run.files` (indexes, in walk order) outside `parse.batch` holding a stored edge
/// whose target is one of `names`, a qualified name stored or parsed for one of them, or lies
/// below one of those ("::").
Result<std::vector<size_t>, DbError> files_to_resolve_again(RunState& run,
                                                            const ParseOutcome& parse,
                                                            const std::vector<std::string>& names);

}  // namespace tw::index::run
