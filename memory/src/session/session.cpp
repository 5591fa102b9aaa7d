/*
 * Creates sessions and records and reads tool statistics for them. A new session gets a random
 * lowercase UUID, and its row is inserted before a SessionManager is returned. Each recorded
 * statistic is tagged with that id. Reads cover this session or every session: scope_of turns the
 * session_only flag into the optional id that the store queries take. Failed writes and failed
 * totals are wrapped with a description of what failed, then the database error; get_tool_stats
 * returns the store's error as it is.
 */
#include "tw/memory/session.h"

#include "tw/store/memory_rows.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

namespace tw::memory {
namespace {

/// The free-text error of a failed session operation: what failed, ": ", then the database error
/// that caused it.
DbError wrap(std::string_view what, const DbError& source) {
  // The result is of kind Text, so the cause survives only as text inside the message, as the
  // session test checks for a recorded stat.
  return DbError::text(fmt::format("{}: {}", what, to_string(source)));
}

/// The session whose statistics a read covers: this one, or none for every session.
std::optional<std::string_view> scope_of(bool session_only, const std::string& session_id) {
  if (!session_only) return std::nullopt;
  // The view points into the caller's string, so that string must outlive the query; both callers
  // pass the member session_id_.
  return std::string_view(session_id);
}

}  // namespace

std::string new_session_id() {
  // libuuid draws the random version-4 bits from the kernel's generator (getrandom).
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters plus the terminating NUL that uuid_unparse_lower writes; the returned string
  // leaves the NUL out.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string(text, 36);
}

Result<SessionManager, DbError> SessionManager::create(Database db) {
  // The id is drawn before the insert so that the failure message can name it; the session test
  // reads it back from the error text at offset 25.
  std::string id = new_session_id();
  if (auto ok = store::memory_rows::insert_session(db, id); !ok) {
    return fail(wrap(fmt::format("failed to create session {}", id), std::move(ok).error()));
  }
  // Reached only after the row was inserted, so a manager built here always refers to a stored
  // session row.
  return SessionManager(std::move(id), std::move(db));
}

Result<void, DbError> SessionManager::record_tool_stat(std::string_view tool_name,
                                                       const std::optional<std::string>& query_text,
                                                       int64_t tokens_returned,
                                                       int64_t estimated_raw_tokens,
                                                       int64_t duration_ms) {
  // A missing query_text becomes nullopt rather than an empty string, so the stored column is
  // NULL; the aggregation test counts 4 such rows. The view points into the caller's string for
  // the length of this call.
  auto written = store::memory_rows::insert_tool_stat(
      db_, {.session_id = session_id_,
            .tool_name = tool_name,
            .query_text = query_text ? std::optional<std::string_view>(*query_text) : std::nullopt,
            .tokens_returned = tokens_returned,
            .estimated_raw_tokens = estimated_raw_tokens,
            .duration_ms = duration_ms});
  if (!written) {
    return fail(wrap(
        fmt::format("failed to record stat for tool '{}' in session {}", tool_name, session_id_),
        std::move(written).error()));
  }
  return {};
}

Result<std::vector<ToolStatsAggregate>, DbError> SessionManager::get_tool_stats(bool session_only) {
  // Errors pass through unwrapped, because the store's message already names the scope, for
  // example "failed to prepare tool stats query for session: ...".
  return store::memory_rows::tool_stat_sums(db_, scope_of(session_only, session_id_));
}

Result<ToolStatsTotals, DbError> SessionManager::get_tool_stats_totals(bool session_only) {
  auto totals = store::memory_rows::tool_stat_totals(db_, scope_of(session_only, session_id_));
  if (!totals) {
    // The session-scoped message names the id; the all-sessions message has no id to name.
    return fail(wrap(session_only
                         ? fmt::format("failed to get stats totals for session {}", session_id_)
                         : std::string("failed to get stats totals for all sessions"),
                     std::move(totals).error()));
  }
  return totals;
}

}  // namespace tw::memory
