// The session memory's rows in the memory database (`Database::open_memory_db`): sessions, the
// statistics row of each tool call and its sums, and observations with their full-text recall.
// Session memory keeps its own records of them. An observation row's texts are views into the
// statement's current row, valid during the callback only. Each call runs on the connection it is
// given, on the caller's thread.
#pragma once

#include "tw/core/result.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::memory_rows {

// Sessions and tool statistics.

/// Registers a session under `id`.
Result<void, DbError> insert_session(Database& db, std::string_view id);

/// One tool call's statistics row; an absent query text is stored as NULL.
struct ToolStatRow {
  std::string_view session_id;
  std::string_view tool_name;
  std::optional<std::string_view> query_text;
  int64_t tokens_returned = 0;
  int64_t estimated_raw_tokens = 0;
  int64_t duration_ms = 0;
};
Result<void, DbError> insert_tool_stat(Database& db, const ToolStatRow& row);

/// One tool's totals over the statistics rows in scope: its calls, the sums of their tokens
/// returned, estimated raw tokens and durations, and the mean duration.
struct ToolStatSums {
  std::string tool_name;
  int64_t count = 0;
  int64_t sum_tokens = 0;
  int64_t sum_raw = 0;
  int64_t sum_dur = 0;
  double avg_dur = 0.0;
  friend bool operator==(const ToolStatSums&, const ToolStatSums&) = default;
};
/// The sums per tool of the rows of `session_id`, or of every session without one: most calls
/// first, ties by tool name (bytes). A statement that cannot be prepared or bound fails with a
/// text that says so, for the session or for all sessions, then the engine's cause; a row that
/// cannot be stepped to or read, with the cause alone.
Result<std::vector<ToolStatSums>, DbError> tool_stat_sums(
    Database& db, std::optional<std::string_view> session_id);

/// The totals over the statistics rows in scope; zeros when there is none.
struct ToolStatTotals {
  int64_t calls = 0;
  int64_t tokens_returned = 0;
  int64_t estimated_raw_tokens = 0;
  int64_t duration_ms = 0;
  friend bool operator==(const ToolStatTotals&, const ToolStatTotals&) = default;
};
/// The totals of the rows of `session_id`, or of every session without one.
Result<ToolStatTotals, DbError> tool_stat_totals(Database& db,
                                                 std::optional<std::string_view> session_id);

// Observations.

/// An observation to write, of the caller's session; its linked symbols as their stored JSON text.
struct NewObservation {
  std::string_view session_id;
  std::string_view type;
  std::string_view content;
  std::string_view linked_symbols;
};
/// Writes a note (not auto-captured); gives its row id.
Result<int64_t, DbError> insert_observation(Database& db, const NewObservation& observation);

/// One stored observation. Stored flags are true when not 0.
struct ObservationRow {
  int64_t id = 0;
  std::string_view session_id;
  std::string_view type;
  std::string_view content;
  /// The stored JSON text of the linked symbols.
  std::string_view linked_symbols;
  bool is_stale = false;
  std::optional<std::string_view> stale_reason;
  std::string_view created_at;
  bool auto_captured = false;
};
using ObservationSink = std::function<void(const ObservationRow&)>;

/// What a read does with a row it cannot read: a NULL in any text column but `stale_reason`
/// (`linked_symbols` included) or a value of another type. The linked symbols are read first,
/// then the other columns in the order of `ObservationRow`; the first that fails gives its error.
enum class UnreadableRow { Fail, Skip };

// Each read stops at its first failing step with its error, and gives at most `limit` rows. Equal
// creation times (they have whole seconds) and equal ranks fall back to the row id, highest
// first, so that the order never depends on the query plan.

/// The observations of one session, newest first; stale ones only with `include_stale`.
Result<void, DbError> session_observations(Database& db, std::string_view session_id,
                                           bool include_stale, int64_t limit,
                                           UnreadableRow unreadable, const ObservationSink& each);
/// The auto-captured observations of every session, newest first.
Result<void, DbError> auto_captured_observations(Database& db, int64_t limit,
                                                 UnreadableRow unreadable,
                                                 const ObservationSink& each);
/// The observations of every session whose content matches the FTS5 text `match`, best first;
/// stale ones only with `include_stale`.
Result<void, DbError> matching_observations(Database& db, std::string_view match,
                                            bool include_stale, int64_t limit,
                                            UnreadableRow unreadable, const ObservationSink& each);

}  // namespace tw::store::memory_rows
