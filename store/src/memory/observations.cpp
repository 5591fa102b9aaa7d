// Writing, listing and recalling the observations of the memory database.
#include "tw/core/try.h"
#include "tw/store/memory_rows.h"

#include "db/access.h"

#include <string>

namespace tw::store::memory_rows {
namespace {

// Columns 0 to 8 in the order read_row reads them; the macro is undefined below so it does not
// leak past these queries.
#define TW_OBSERVATION_COLUMNS                                                                   \
  "SELECT o.id, o.session_id, o.type, o.content, o.linked_symbols, o.is_stale, o.stale_reason, " \
  "o.created_at, o.auto_captured "

// auto_captured is fixed at 0, so observations written here never appear in the auto-captured
// listing.
constexpr char kInsertObservation[] =
    "INSERT INTO observations (session_id, type, content, linked_symbols, auto_captured) VALUES "
    "(?1, ?2, ?3, ?4, 0)";
/// ?1 session id, ?2 limit.
constexpr char kSessionObservations[] = TW_OBSERVATION_COLUMNS
    "FROM observations o WHERE o.session_id = ?1 AND o.is_stale = 0 "
    "ORDER BY o.created_at DESC, o.id DESC LIMIT ?2";
// Same as the query above without the is_stale filter; newest first, with the higher id first
// among equal created_at.
constexpr char kSessionObservationsWithStale[] = TW_OBSERVATION_COLUMNS
    "FROM observations o WHERE o.session_id = ?1 ORDER BY o.created_at DESC, o.id DESC LIMIT ?2";
/// ?1 limit.
constexpr char kAutoCaptured[] = TW_OBSERVATION_COLUMNS
    "FROM observations o WHERE o.auto_captured = 1 ORDER BY o.created_at DESC, o.id DESC LIMIT ?1";
/// ?1 the MATCH text, ?2 limit.
constexpr char kMatching[] = TW_OBSERVATION_COLUMNS
    "FROM observations_fts f JOIN observations o ON o.id = f.rowid "
    "WHERE observations_fts MATCH ?1 AND o.is_stale = 0 ORDER BY rank, o.id DESC LIMIT ?2";
// Ranked best match first by the full-text rank, ties broken by the newer id; this variant keeps
// stale rows.
constexpr char kMatchingWithStale[] = TW_OBSERVATION_COLUMNS
    "FROM observations_fts f JOIN observations o ON o.id = f.rowid "
    "WHERE observations_fts MATCH ?1 ORDER BY rank, o.id DESC LIMIT ?2";

#undef TW_OBSERVATION_COLUMNS

// The current row of one of the statements above; texts are views into it, the stale reason's
// into `reason`.
Result<ObservationRow, DbError> read_row(const Statement& stmt,
                                         std::optional<std::string>& reason) {
  // Text views point into the current row and die at the next step; the stale reason is copied
  // into the caller's reason so its view lasts as long as that string.
  ObservationRow row;
  // linked_symbols is read first, from column 4, before the id and the columns 1 to 3.
  TW_TRY(symbols, stmt.column_text_view(4));
  row.linked_symbols = symbols;
  TW_TRY(id, stmt.column_int64(0));
  row.id = id;
  // Columns 1, 2 and 3 go in order to session_id, type and content.
  std::string_view* const texts[] = {&row.session_id, &row.type, &row.content};
  for (int i = 0; i < 3; ++i) {
    TW_TRY(text, stmt.column_text_view(i + 1));
    *texts[i] = text;
  }
  TW_TRY(stale, stmt.column_int64(5));
  row.is_stale = stale != 0;
  TW_TRY(stale_reason, stmt.column_optional_text(6));
  reason = std::move(stale_reason);
  if (reason) row.stale_reason = *reason;
  TW_TRY(created, stmt.column_text_view(7));
  row.created_at = created;
  TW_TRY(automatic, stmt.column_int64(8));
  row.auto_captured = automatic != 0;
  return row;
}

// With any UnreadableRow but Fail, a row that cannot be read is skipped and the walk goes on; each
// sees views valid only during its call.
Result<void, DbError> drain(Statement& stmt, UnreadableRow unreadable,
                            const ObservationSink& each) {
  // Declared outside the loop so the row's stale_reason view stays valid while each runs.
  std::optional<std::string> reason;
  for (;;) {
    TW_TRY(more, stmt.step());
    if (!more) return {};
    auto row = read_row(stmt, reason);
    if (row) {
      each(*row);
    } else if (unreadable == UnreadableRow::Fail) {
      return fail(std::move(row).error());
    }
  }
}

}  // namespace

// The connection's last rowid is this observation's id as long as nothing else inserted on it in
// between.
Result<int64_t, DbError> insert_observation(Database& db, const NewObservation& observation) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(db, kInsertObservation));
  stmt.bind_text(1, observation.session_id)
      .bind_text(2, observation.type)
      .bind_text(3, observation.content)
      .bind_text(4, observation.linked_symbols);
  TW_RETURN_IF_ERROR(stmt.execute());
  return db.last_insert_rowid();
}

Result<void, DbError> session_observations(Database& db, std::string_view session_id,
                                           bool include_stale, int64_t limit,
                                           UnreadableRow unreadable, const ObservationSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(
                   db, include_stale ? kSessionObservationsWithStale : kSessionObservations));
  // A negative limit means no limit in SQLite.
  stmt.bind_text(1, session_id).bind_int64(2, limit);
  return drain(stmt, unreadable, each);
}

Result<void, DbError> auto_captured_observations(Database& db, int64_t limit,
                                                 UnreadableRow unreadable,
                                                 const ObservationSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(db, kAutoCaptured));
  stmt.bind_int64(1, limit);
  return drain(stmt, unreadable, each);
}

Result<void, DbError> matching_observations(Database& db, std::string_view match,
                                            bool include_stale, int64_t limit,
                                            UnreadableRow unreadable, const ObservationSink& each) {
  TW_TRY(stmt, detail::DatabaseAccess::prepare_cached(
                   db, include_stale ? kMatchingWithStale : kMatching));
  // The match text is passed to MATCH as is, so text that is not valid full-text query syntax
  // fails when the statement steps.
  stmt.bind_text(1, match).bind_int64(2, limit);
  return drain(stmt, unreadable, each);
}

}  // namespace tw::store::memory_rows
