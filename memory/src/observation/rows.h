// Reading the rows of an observation query, and the limits bound to one. For the observation and
// recall operations of `SessionManager`.
#pragma once

#include "tw/core/result.h"
#include "tw/memory/observation.h"
#include "tw/store/error.h"
#include "tw/store/statement.h"

#include <cstdint>
#include <vector>

namespace tw::memory::observation {

/// What to do with a row that `parse_observation` cannot read.
enum class UnreadableRow { Fail, Skip };

/// Steps through every row of `stmt`: a failing step ends the call with its error; an unreadable
/// row ends it with its error or is skipped.
Result<std::vector<Observation>, DbError> read_observations(Statement& stmt,
                                                            UnreadableRow unreadable);

/// A limit as bound to SQL: the largest signed 64-bit value for anything above it (SQLite reads a
/// negative limit as none at all).
int64_t sql_limit(uint64_t limit);

}  // namespace tw::memory::observation
