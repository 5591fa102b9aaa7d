// Symbol search over an index database's nodes (full-text, name prefix, fuzzy, corrections), its
// records, and the text functions behind it: identifier case variants, the safe full-text MATCH
// text, the terms of a fuzzy search and edit distances. A search runs on the connection it is
// given, on the caller's thread; the text functions are pure functions on UTF-8 text, safe on any
// thread. Results are owned by the caller.
#pragma once

#include "tw/core/result.h"
#include "tw/store/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class Database;

/// One symbol search hit.
struct FtsResult {
  std::string fqn;
  /// bm25 of a full-text hit (negative, lower is better), 1.0 for a name-prefix hit, and 1.0, 0.7
  /// or 0.5 for fuzzy prefix, substring and edit-variant hits.
  double score = 0.0;
  std::string name;
  std::string signature;
  /// The stored node-kind word, not parsed.
  std::string kind;
  /// Root-relative path of the node's file.
  std::string file_path;
  friend bool operator==(const FtsResult&, const FtsResult&) = default;
};

namespace store::search {

/// Full-text search over qualified names, names, signatures and docstrings, best bm25 first;
/// falls back to `search_by_name` with the raw query when the match has no row.
Result<std::vector<FtsResult>, DbError> fts_search(Database& db, std::string_view query,
                                                   int64_t repo_id, int64_t limit);
/// Nodes whose name starts with `name` (ASCII letters without regard to case), score 1.0.
Result<std::vector<FtsResult>, DbError> search_by_name(Database& db, std::string_view name,
                                                       int64_t repo_id, int64_t limit);
/// Prefix (1.0), substring (0.7) and edit-variant (0.5) name hits, one per qualified name.
Result<std::vector<FtsResult>, DbError> fuzzy_search(Database& db, std::string_view query,
                                                     int64_t repo_id, int64_t limit);
/// Distinct node names 1 to 3 edits from the query (both lower-cased), nearest first.
Result<std::vector<std::string>, DbError> suggest_corrections(Database& db, std::string_view query,
                                                              int64_t repo_id, size_t max);

/// The query, its snake_case form, its camelCase form and its lower-cased words of two bytes or
/// more, in that order, each only once (exact comparison). The empty query gives one empty text.
std::vector<std::string> expand_query(std::string_view query);

/// The bounds of a full-text query built from agent text, whose cost grows faster than its size:
/// terms of one MATCH text (repeated or not), tokens of one phrase (runs between "_") and bytes of
/// one white-space separated piece before its identifier variants are made.
inline constexpr size_t kMaxFtsTerms = 128;
inline constexpr size_t kMaxPhraseTokens = 16;
inline constexpr size_t kMaxFtsPieceBytes = 128;

/// The first `kMaxFtsTerms` white-space separated pieces of `text` (repeated or not), each cut
/// to its first `kMaxFtsPieceBytes` bytes at a character boundary, joined by one blank. Reads
/// no further than those pieces.
std::string bound_fts_text(std::string_view text);

/// The words inside an identifier that the full-text tokenizer keeps together, for the
/// `name_words` column: the name split at case changes ("applyDiscount", "HTTPServer"), between
/// letters and digits ("newValue1") and at every other character, joined with one space. Empty
/// when the name has no such word break inside a run of letters and digits (the tokenizer then
/// finds every word of it already).
std::string name_words(std::string_view name);

/// An FTS5 MATCH text: the pieces of `text` separated by white space and by the name
/// separators ".", ":", "/" and "->", each reduced to its alphanumeric characters and "_", without
/// empty pieces and stop words (compared ASCII lower-cased), each cut to its first
/// `kMaxPhraseTokens` tokens, written as a double-quoted FTS5 string and joined with " OR "; at
/// most `kMaxFtsTerms` of them. Empty when no piece is left. No word of the text is ever read as
/// query syntax.
std::string sanitize_fts_query(std::string_view text);

/// The words that `sanitize_fts_query` drops (36, lower-case ASCII).
bool is_fts_stop_word(std::string_view lower_ascii_word);

/// The terms of a fuzzy search: pieces of alphanumerics, "_" and "-", trimmed of "_" and "-" at
/// both ends, of 2 to 64 bytes, expanded with `expand_query`; first-seen order, no duplicates, at
/// most `max_terms` (the output is returned as soon as it holds that many).
std::vector<std::string> lookup_terms(std::string_view query, size_t max_terms);

/// Levenshtein distance over Unicode scalar values, unit costs, no transpositions.
size_t edit_distance(std::string_view a, std::string_view b);

/// The transpositions of neighbouring characters, then the single-character deletions of `term`,
/// without duplicates and never the term itself.
std::vector<std::string> generate_edit_variants(std::string_view term);

}  // namespace store::search

}  // namespace tw
