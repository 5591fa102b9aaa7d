// Recall: full-text search over the observations of every session.
#include "tw/memory/recall.h"

#include "tw/memory/session.h"

#include "observation/rows.h"

namespace tw::memory {
namespace {

// Ties in rank fall back to the row id, newest first, so that the order never depends on the
// query plan.
constexpr char kSearch[] =
    "SELECT o.id, o.session_id, o.type, o.content, o.linked_symbols, o.is_stale, o.stale_reason, "
    "o.created_at, o.auto_captured FROM observations_fts f JOIN observations o ON o.id = f.rowid "
    "WHERE observations_fts MATCH ?1 AND o.is_stale = 0 ORDER BY rank, o.id DESC LIMIT ?2";
constexpr char kSearchWithStale[] =
    "SELECT o.id, o.session_id, o.type, o.content, o.linked_symbols, o.is_stale, o.stale_reason, "
    "o.created_at, o.auto_captured FROM observations_fts f JOIN observations o ON o.id = f.rowid "
    "WHERE observations_fts MATCH ?1 ORDER BY rank, o.id DESC LIMIT ?2";

}  // namespace

Result<MemorySearchResult, DbError> SessionManager::search_memory(std::string_view query,
                                                                  uint64_t limit,
                                                                  bool include_stale) {
  const std::string match = recall::match_text(query);
  if (match.empty()) return MemorySearchResult{};
  auto stmt = db_.prepare_cached(include_stale ? kSearchWithStale : kSearch);
  if (!stmt) return fail(std::move(stmt).error());
  stmt->bind_text(1, match).bind_int64(2, observation::sql_limit(limit));
  // Every step error counts: the match text is always valid FTS5, so a failing step is a busy or
  // damaged database, which must not read as "nothing remembered".
  auto rows = observation::read_observations(*stmt, observation::UnreadableRow::Skip);
  if (!rows) return fail(std::move(rows).error());
  MemorySearchResult result;
  result.total = rows->size();
  result.observations = std::move(*rows);
  return result;
}

}  // namespace tw::memory
