// Memory recall: the full-text match text built from an agent's query. Every sanitised term is
// written as an FTS5 string, so no word of the query (a column name before ":", AND, OR, NOT,
// NEAR) is ever read as query syntax. The search itself is `SessionManager::search_memory`
// (session.h). Pure functions, any thread.
#pragma once

#include "tw/memory/observation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::memory {

/// The observations a recall found, best match first.
struct MemorySearchResult {
  std::vector<Observation> observations;
  /// The number of entries of `observations`.
  uint64_t total = 0;
  friend bool operator==(const MemorySearchResult&, const MemorySearchResult&) = default;
};

namespace recall {

/// The most distinct terms a recall matches: the cost of an FTS5 query grows faster than its
/// number of OR-ed terms (100,000 take seconds), and a request may carry megabytes of text.
inline constexpr size_t kMaxRecallTerms = 128;

/// The FTS5 match text of a query, possibly empty. The query splits into tokens, runs of
/// alphanumerics, ":" and "_": every other character (white space, "-", "/", ".") parts two
/// tokens, as the index's tokenizer parts the words of a note. A token holding "::" gives the
/// phrase of the token with each "::" replaced by a blank, then each non-empty part between the
/// "::"; any other token gives itself. Consecutive repeats are removed (others stay), and the
/// terms, each cut to its first `store::search::kMaxPhraseTokens` tokens (runs of alphanumerics)
/// and written as a double-quoted FTS5 string, are joined with " OR ". No stop words, no change of
/// case.
std::string sanitize_fts(std::string_view query);

/// The match text of a recall: the first `max_terms` distinct terms of `sanitize_fts`, each once,
/// in their order, joined with " OR ". Reads no further into the query than it needs.
std::string match_text(std::string_view query, size_t max_terms = kMaxRecallTerms);

}  // namespace recall

}  // namespace tw::memory
