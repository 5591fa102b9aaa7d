// Qualified names that a parsed file shares with a file the run leaves as it is. The store keeps
// one row per qualified name, the one of the last file in walk order that defines it, so a file's
// stored rows lack the names a later file holds: its parse lists them again although nothing
// changed about them.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include "parse_step.h"
#include "run_state.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tw::index::run {

/// Qualified name to the walk position (index into `run.files`) of the file holding it.
using Holders = std::unordered_map<std::string, size_t>;

/// For each file of `parse.batch`, the qualified names of its parse that the store holds under a
/// read file outside the batch, with that file's walk position. Read before anything of the run
/// is written.
Result<std::vector<Holders>, DbError> held_elsewhere(RunState& run, const ParseOutcome& parse);

/// Whether a file at walk position `at` leaves the row of `fqn` to its holder: a later file in
/// walk order that the run does not write, which keeps it in a run from scratch too.
bool left_to_later_file(const Holders& holders, const std::string& fqn, size_t at);

}  // namespace tw::index::run
