// Observations as the store's observation rows give them, and the limits bound to a read. For the
// observation and recall operations of `SessionManager`.
#pragma once

#include "tw/memory/observation.h"
#include "tw/store/memory_rows.h"

#include <cstdint>
#include <vector>

namespace tw::memory::observation {

/// The observation of a stored row; its linked symbols read by `linked_symbols_from_json`.
Observation observation_of(const store::memory_rows::ObservationRow& row);

/// A sink that appends the observation of each row to `out`.
store::memory_rows::ObservationSink append_to(std::vector<Observation>& out);

/// A limit as bound to SQL: the largest signed 64-bit value for anything above it (SQLite reads a
/// negative limit as none at all).
int64_t sql_limit(uint64_t limit);

}  // namespace tw::memory::observation
