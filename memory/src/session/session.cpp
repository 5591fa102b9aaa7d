#include "tw/memory/session.h"

#include "tw/memory/error.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

namespace tw::memory {
namespace {

constexpr char kInsertSession[] = "INSERT INTO sessions (id) VALUES (?1)";
constexpr char kInsertToolStat[] =
    "INSERT INTO tool_stats (session_id, tool_name, query_text, tokens_returned, "
    "estimated_raw_tokens, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Ties in the call count are ordered by tool name, so that the report does not depend on the
// order in which the engine happens to group.
constexpr char kToolStatsSession[] =
    "SELECT tool_name, COUNT(*) as cnt, SUM(tokens_returned) as sum_tokens, "
    "SUM(estimated_raw_tokens) as sum_raw, SUM(duration_ms) as sum_dur, AVG(duration_ms) as "
    "avg_dur FROM tool_stats WHERE session_id = ?1 GROUP BY tool_name ORDER BY cnt DESC, "
    "tool_name ASC";
constexpr char kToolStatsAll[] =
    "SELECT tool_name, COUNT(*) as cnt, SUM(tokens_returned) as sum_tokens, "
    "SUM(estimated_raw_tokens) as sum_raw, SUM(duration_ms) as sum_dur, AVG(duration_ms) as "
    "avg_dur FROM tool_stats GROUP BY tool_name ORDER BY cnt DESC, tool_name ASC";
constexpr char kTotalsSession[] =
    "SELECT COALESCE(COUNT(*), 0), COALESCE(SUM(tokens_returned), 0), "
    "COALESCE(SUM(estimated_raw_tokens), 0), COALESCE(SUM(duration_ms), 0) FROM tool_stats "
    "WHERE session_id = ?1";
constexpr char kTotalsAll[] =
    "SELECT COALESCE(COUNT(*), 0), COALESCE(SUM(tokens_returned), 0), "
    "COALESCE(SUM(estimated_raw_tokens), 0), COALESCE(SUM(duration_ms), 0) FROM tool_stats";

DbError wrap(std::string message, DbError source) {
  return to_db_error(MemoryError{std::move(message), std::move(source)});
}

Result<ToolStatsAggregate, DbError> read_aggregate(const Statement& stmt) {
  ToolStatsAggregate row;
  auto name = stmt.column_text(0);
  if (!name) return fail(std::move(name).error());
  row.tool_name = std::move(*name);
  int64_t* const sums[] = {&row.count, &row.sum_tokens, &row.sum_raw, &row.sum_dur};
  for (int i = 0; i < 4; ++i) {
    auto value = stmt.column_int64(i + 1);
    if (!value) return fail(std::move(value).error());
    *sums[i] = *value;
  }
  auto avg = stmt.column_double(5);
  if (!avg) return fail(std::move(avg).error());
  row.avg_dur = *avg;
  return row;
}

Result<ToolStatsTotals, DbError> read_totals(Database& db, bool session_only,
                                             const std::string& session_id) {
  auto stmt = db.prepare(session_only ? kTotalsSession : kTotalsAll);
  if (!stmt) return fail(std::move(stmt).error());
  if (session_only) {
    if (auto ok = stmt->bind_all({std::string_view(session_id)}); !ok) {
      return fail(std::move(ok).error());
    }
  }
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(DbError::query_returned_no_rows());
  ToolStatsTotals totals;
  int64_t* const fields[] = {&totals.calls, &totals.tokens_returned, &totals.estimated_raw_tokens,
                             &totals.duration_ms};
  for (int i = 0; i < 4; ++i) {
    auto value = stmt->column_int64(i);
    if (!value) return fail(std::move(value).error());
    *fields[i] = *value;
  }
  return totals;
}

}  // namespace

std::string new_session_id() {
  // libuuid draws the random version-4 bits from the kernel's generator (getrandom).
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string(text, 36);
}

Result<SessionManager, DbError> SessionManager::create(Database db) {
  std::string id = new_session_id();
  if (auto ok = db.execute(kInsertSession, {std::string_view(id)}); !ok) {
    return fail(wrap(fmt::format("failed to create session {}", id), std::move(ok).error()));
  }
  return SessionManager(std::move(id), std::move(db));
}

Result<void, DbError> SessionManager::record_tool_stat(std::string_view tool_name,
                                                       const std::optional<std::string>& query_text,
                                                       int64_t tokens_returned,
                                                       int64_t estimated_raw_tokens,
                                                       int64_t duration_ms) {
  auto written = [&]() -> Result<void, DbError> {
    auto stmt = db_.prepare_cached(kInsertToolStat);
    if (!stmt) return fail(std::move(stmt).error());
    stmt->bind_text(1, session_id_)
        .bind_text(2, tool_name)
        .bind_optional_text(3, query_text)
        .bind_int64(4, tokens_returned)
        .bind_int64(5, estimated_raw_tokens)
        .bind_int64(6, duration_ms);
    auto ran = stmt->execute();
    if (!ran) return fail(std::move(ran).error());
    return {};
  }();
  if (!written) {
    return fail(wrap(
        fmt::format("failed to record stat for tool '{}' in session {}", tool_name, session_id_),
        std::move(written).error()));
  }
  return {};
}

Result<std::vector<ToolStatsAggregate>, DbError> SessionManager::get_tool_stats(bool session_only) {
  auto stmt = db_.prepare(session_only ? kToolStatsSession : kToolStatsAll);
  if (!stmt) {
    return fail(wrap(fmt::format("failed to prepare tool stats query for {}",
                                 session_only ? "session" : "all sessions"),
                     std::move(stmt).error()));
  }
  auto bound = session_only ? stmt->bind_all({std::string_view(session_id_)}) : stmt->bind_all({});
  if (!bound) {
    return fail(wrap(session_only
                         ? fmt::format("failed to query tool stats for session {}", session_id_)
                         : std::string("failed to query tool stats for all sessions"),
                     std::move(bound).error()));
  }
  std::vector<ToolStatsAggregate> rows;
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row).error());
    if (!*has_row) break;
    auto row = read_aggregate(*stmt);
    if (!row) return fail(std::move(row).error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<ToolStatsTotals, DbError> SessionManager::get_tool_stats_totals(bool session_only) {
  auto totals = read_totals(db_, session_only, session_id_);
  if (!totals) {
    return fail(wrap(session_only
                         ? fmt::format("failed to get stats totals for session {}", session_id_)
                         : std::string("failed to get stats totals for all sessions"),
                     std::move(totals).error()));
  }
  return totals;
}

}  // namespace tw::memory
