// Recall: full-text search over the observations of every session.
#include "tw/memory/recall.h"

#include "tw/core/try.h"
#include "tw/memory/session.h"

#include "observation/rows.h"

namespace tw::memory {

Result<MemorySearchResult, DbError> SessionManager::search_memory(std::string_view query,
                                                                  uint64_t limit,
                                                                  bool include_stale) {
  const std::string match = recall::match_text(query);
  if (match.empty()) return MemorySearchResult{};
  // Every step error counts: the match text is always valid FTS5, so a failing step is a busy or
  // damaged database, which must not read as "nothing remembered".
  MemorySearchResult result;
  TW_RETURN_IF_ERROR(store::memory_rows::matching_observations(
      db_, match, include_stale, observation::sql_limit(limit),
      store::memory_rows::UnreadableRow::Skip, observation::append_to(result.observations)));
  result.total = result.observations.size();
  return result;
}

}  // namespace tw::memory
