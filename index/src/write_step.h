// The write steps of an index run, both in one transaction: after a parse, every parsed file
// written in walk order; in a streamed run, each file written while later files are parsed.
#pragma once

#include "tw/core/result.h"
#include "tw/parser/parser.h"
#include "tw/store/error.h"

#include "parse_step.h"
#include "run_state.h"

namespace tw::index::run {

/// Removes the vanished files' rows, then writes every parsed file: every file's nodes, then
/// every file's edges; each file's results are freed once written.
Result<void, DbError> write_step(RunState& run, ParseOutcome& parse);

/// Parses every read file, each read again when its turn comes, and writes the rows as they
/// come; logs the parse and database phases as a parse followed by a write does. False when the
/// parse run failed (logged): then nothing is written.
Result<bool, DbError> stream_step(RunState& run, Parser parser);

}  // namespace tw::index::run
