// Which unchanged files an incremental run parses again: those holding a stored call, heritage or
// import edge whose target could resolve differently now, because a written, added, moved or
// vanished file defines a name otherwise than the stored rows say; and those sharing an edge with
// such a file that could change hands. Looked up name by name and edge by edge on the store's
// indexes, never by a pass over every edge.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include "parse_step.h"
#include "run_state.h"
#include "shared_names.h"

#include <string>
#include <vector>

namespace tw::index::run {

/// The names whose qualified names, in the order a run registers them, the parsed files and the
/// vanished ones change: a parsed file's names whose list differs from its stored rows' (every
/// name of a new or moved file), and every name of a vanished file. Sorted, each once. Read
/// before anything of the run is written. A qualified name of a parse that `held` (one entry per
/// parsed file) gives to an unparsed file is left out of the file's list: the symbol table lists
/// it through the holder's row ahead of every parsed file's names, so no call resolves otherwise
/// whether the parsed file defines it or not.
Result<std::vector<std::string>, DbError> redefined_names(RunState& run, const ParseOutcome& parse,
                                                          const std::vector<Holders>& held);

/// The files of `run.files` (indexes, in walk order) outside `parse.batch` holding a stored edge
/// whose target is one of `names`, a qualified name stored or parsed for one of them, or lies
/// below one of those ("::").
Result<std::vector<size_t>, DbError> files_to_resolve_again(RunState& run,
                                                            const ParseOutcome& parse,
                                                            const std::vector<std::string>& names);

/// The files of `run.files` (indexes, in walk order) outside `parse.batch` that make, or may
/// make, an edge from a file-level source (a top-level call, an import: named after the stem, so
/// that files of one stem can make the same edge) that a parsed or vanished file makes too, which
/// the index stores once, under the first of them in walk order: the stored holder of such an
/// edge that a parsed file now makes, when it comes later in walk order; and every file of the
/// stem of a parsed file that no longer makes such an edge it made, or of a vanished file that
/// made one.
Result<std::vector<size_t>, DbError> files_sharing_edges(RunState& run, const ParseOutcome& parse);

}  // namespace tw::index::run
