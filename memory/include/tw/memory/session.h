// SessionManager: the session memory of one server run over `memory.db`. It registers the run
// under a random version-4 UUID, records one statistics row per successful tool call and reads
// the per-tool and total aggregates back, saves observations, lists them and recalls them by
// full-text search. Owns its memory `Database`; one thread at a time. Session and statistics
// failures come back as the store's free-text `DbError` naming what failed, then the database
// error behind it; observation and recall failures as the database error itself.
#pragma once

#include "tw/core/result.h"
#include "tw/memory/observation.h"
#include "tw/memory/recall.h"
#include "tw/store/db.h"
#include "tw/store/error.h"
#include "tw/store/memory_rows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::memory {

/// One tool's totals over the recorded calls.
using ToolStatsAggregate = store::memory_rows::ToolStatSums;
/// Totals of every recorded call in scope; zeros when there is none.
using ToolStatsTotals = store::memory_rows::ToolStatTotals;

/// A fresh random version-4 UUID as 36 lowercase characters (8-4-4-4-12 hexadecimal digits).
std::string new_session_id();

class SessionManager {
 public:
  /// Registers a new session in `db` (which the manager then owns) under a new random id. On
  /// failure the database is closed with the failed call.
  static Result<SessionManager, DbError> create(Database db);

  SessionManager(SessionManager&&) noexcept = default;
  SessionManager& operator=(SessionManager&&) noexcept = default;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  const std::string& session_id() const { return session_id_; }
  /// The memory database, for the other operations of session memory.
  Database& db() { return db_; }

  /// Writes one statistics row of this session; an absent query text is stored as NULL.
  Result<void, DbError> record_tool_stat(std::string_view tool_name,
                                         const std::optional<std::string>& query_text,
                                         int64_t tokens_returned, int64_t estimated_raw_tokens,
                                         int64_t duration_ms);

  /// Per-tool aggregates, most calls first and ties by tool name (bytes), of this session only
  /// or of every session in the database. A row that fails to read gives its database error
  /// as it is, not folded into a text naming what failed.
  Result<std::vector<ToolStatsAggregate>, DbError> get_tool_stats(bool session_only);
  /// Totals of this session only or of every session in the database.
  Result<ToolStatsTotals, DbError> get_tool_stats_totals(bool session_only);

  // Observations (observation.cpp) and recall (recall.cpp). Limits above the largest signed
  // 64-bit value count as that value.

  /// Saves an observation of this session; gives its row id.
  Result<int64_t, DbError> save_observation(std::string_view obs_type, std::string_view content,
                                            std::span<const std::string> linked_symbols);
  /// This session's observations, newest first (ties by id, highest first), at most `limit`;
  /// stale ones only with `include_stale`. A step or a row that fails ends the call with its
  /// error.
  Result<std::vector<Observation>, DbError> get_session_observations(bool include_stale,
                                                                     uint64_t limit);
  /// The auto-captured observations of every session, newest first (ties by id, highest first),
  /// at most `limit`. Errors as `get_session_observations`.
  Result<std::vector<Observation>, DbError> get_auto_captured_history(uint64_t limit);
  /// The observations of every session whose content matches `recall::match_text(query)`, best
  /// match first (ties by id, highest first), at most `limit`; stale ones only with
  /// `include_stale`. An empty match text gives the empty result without touching the database.
  /// A row that cannot be read is skipped; any other failure, a failing step included (busy,
  /// I/O, a damaged full-text index), is returned.
  Result<MemorySearchResult, DbError> search_memory(std::string_view query, uint64_t limit,
                                                    bool include_stale);

 private:
  SessionManager(std::string session_id, Database db)
      : session_id_(std::move(session_id)), db_(std::move(db)) {}

  std::string session_id_;
  Database db_;
};

}  // namespace tw::memory
