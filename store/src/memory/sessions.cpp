// Sessions and the statistics rows of their tool calls in the memory database.
#include "tw/core/try.h"
#include "tw/store/memory_rows.h"

#include "db/access.h"

#include <fmt/format.h>

namespace tw::store::memory_rows {
namespace {

constexpr char kInsertSession[] = "INSERT INTO sessions (id) VALUES (?1)";
constexpr char kInsertToolStat[] =
    "INSERT INTO tool_stats (session_id, tool_name, query_text, tokens_returned, "
    "estimated_raw_tokens, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Ties in the call count are ordered by tool name, so that the report does not depend on the
// order in which the engine happens to group.
constexpr char kSumsOfSession[] =
    "SELECT tool_name, COUNT(*) as cnt, SUM(tokens_returned) as sum_tokens, "
    "SUM(estimated_raw_tokens) as sum_raw, SUM(duration_ms) as sum_dur, AVG(duration_ms) as "
    "avg_dur FROM tool_stats WHERE session_id = ?1 GROUP BY tool_name ORDER BY cnt DESC, "
    "tool_name ASC";
constexpr char kSumsOfAll[] =
    "SELECT tool_name, COUNT(*) as cnt, SUM(tokens_returned) as sum_tokens, "
    "SUM(estimated_raw_tokens) as sum_raw, SUM(duration_ms) as sum_dur, AVG(duration_ms) as "
    "avg_dur FROM tool_stats GROUP BY tool_name ORDER BY cnt DESC, tool_name ASC";
// SUM over no rows is NULL, so COALESCE turns an empty session into zeros; these aggregates always
// return exactly one row.
constexpr char kTotalsOfSession[] =
    "SELECT COALESCE(COUNT(*), 0), COALESCE(SUM(tokens_returned), 0), "
    "COALESCE(SUM(estimated_raw_tokens), 0), COALESCE(SUM(duration_ms), 0) FROM tool_stats "
    "WHERE session_id = ?1";
constexpr char kTotalsOfAll[] =
    "SELECT COALESCE(COUNT(*), 0), COALESCE(SUM(tokens_returned), 0), "
    "COALESCE(SUM(estimated_raw_tokens), 0), COALESCE(SUM(duration_ms), 0) FROM tool_stats";

/// Binds the session, when there is one, to ?1 (the count of parameters checked).
Result<void, DbError> bind_scope(Statement& stmt, std::optional<std::string_view> session_id) {
  // Even the unscoped query goes through bind_all, so a statement expecting a parameter fails
  // instead of running unbound.
  if (session_id) return stmt.bind_all({*session_id});
  return stmt.bind_all({});
}

Result<ToolStatSums, DbError> read_sums(const Statement& stmt) {
  ToolStatSums row;
  TW_TRY(name, stmt.column_text(0));
  row.tool_name = std::move(name);
  int64_t* const sums[] = {&row.count, &row.sum_tokens, &row.sum_raw, &row.sum_dur};
  for (int i = 0; i < 4; ++i) {
    TW_TRY(value, stmt.column_int64(i + 1));
    *sums[i] = value;
  }
  // AVG is read as a double, unlike the integer sums before it.
  TW_TRY(average, stmt.column_double(5));
  row.avg_dur = average;
  return row;
}

}  // namespace

Result<void, DbError> insert_session(Database& db, std::string_view id) {
  TW_RETURN_IF_ERROR(detail::DatabaseAccess::execute(db, kInsertSession, {id}));
  return {};
}

Result<void, DbError> insert_tool_stat(Database& db, const ToolStatRow& row) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(db, kInsertToolStat));
  stmt.bind_text(1, row.session_id).bind_text(2, row.tool_name);
  if (row.query_text) {
    // A missing query text is stored as NULL rather than as an empty string.
    stmt.bind_text(3, *row.query_text);
  } else {
    stmt.bind_null(3);
  }
  stmt.bind_int64(4, row.tokens_returned)
      .bind_int64(5, row.estimated_raw_tokens)
      .bind_int64(6, row.duration_ms);
  TW_RETURN_IF_ERROR(stmt.execute());
  return {};
}

Result<std::vector<ToolStatSums>, DbError> tool_stat_sums(
    Database& db, std::optional<std::string_view> session_id) {
  // Unlike tool_stat_totals, prepare and bind failures are rewrapped as text errors naming the
  // scope; step and read failures pass through unchanged.
  auto stmt = detail::DatabaseAccess::prepare(db, session_id ? kSumsOfSession : kSumsOfAll);
  if (!stmt) {
    return fail(DbError::text(fmt::format("failed to prepare tool stats query for {}: {}",
                                          session_id ? "session" : "all sessions",
                                          to_string(stmt.error()))));
  }
  if (auto bound = bind_scope(*stmt, session_id); !bound) {
    const std::string scope =
        session_id ? fmt::format("session {}", *session_id) : std::string("all sessions");
    return fail(DbError::text(
        fmt::format("failed to query tool stats for {}: {}", scope, to_string(bound.error()))));
  }
  std::vector<ToolStatSums> rows;
  for (;;) {
    TW_TRY(more, stmt->step());
    if (!more) return rows;
    TW_TRY(row, read_sums(*stmt));
    rows.push_back(std::move(row));
  }
}

Result<ToolStatTotals, DbError> tool_stat_totals(Database& db,
                                                 std::optional<std::string_view> session_id) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare(db, session_id ? kTotalsOfSession : kTotalsOfAll));
  // Only the scoped query has a parameter, so the unscoped one is stepped unbound.
  if (session_id) TW_RETURN_IF_ERROR(stmt.bind_all({*session_id}));
  TW_TRY(row, stmt.step());
  // The aggregate always yields a row, so this error is reached only if stepping produced none.
  if (!row) return fail(DbError::query_returned_no_rows());
  ToolStatTotals totals;
  int64_t* const fields[] = {&totals.calls, &totals.tokens_returned, &totals.estimated_raw_tokens,
                             &totals.duration_ms};
  for (int i = 0; i < 4; ++i) {
    TW_TRY(value, stmt.column_int64(i));
    *fields[i] = value;
  }
  return totals;
}

}  // namespace tw::store::memory_rows
