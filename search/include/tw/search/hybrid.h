// Hybrid search: the store's full-text hits (with a fuzzy name search as fallback and
// supplement), a TF-IDF score of the query terms over the hits and their graph neighbours, and
// PageRank, fused by intent and scaled by path hints and result quality. Keeps no state; reads
// the database through the caller's handle and the graph read-only; returns owned lists.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/ranking.h"
#include "tw/store/db.h"
#include "tw/store/search.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::hybrid {

using ranking::ScoredNode;

/// What the store found for a query: the search's only database work.
struct StoreHits {
  std::vector<FtsResult> hits;
  /// True when the full-text search found nothing (or failed): `hits` are then the fuzzy
  /// search's rows alone, to be returned as they are.
  bool fuzzy_only = false;
  /// The first error of a store search: the hits are then fewer than the index holds.
  std::optional<DbError> store_error;
};

/// One search request.
struct SearchRequest {
  /// The query text.
  std::string_view query;
  /// Selects the fusion weights.
  Intent intent = Intent::Explore;
  /// The repository whose symbols are searched.
  int64_t repo_id = 0;
  /// The number of results wanted.
  uint64_t limit = 20;
  /// Paths whose hits are favoured (x1.25) and disfavoured (x0.55).
  std::span<const std::string> include_hints;
  std::span<const std::string> exclude_hints;
};

/// Steps 1 to 3: full-text hits, the fuzzy fallback when there are none (also after a full-text
/// error, which is logged as a warning) and the fuzzy supplement when the best hit is weak.
StoreHits gather_hits(Database& db, std::string_view query, int64_t repo_id, uint64_t limit);

/// The in-memory rest: the fuzzy-only answer, or text weights, TF-IDF and fusion.
std::vector<ScoredNode> rank_hits(const StoreHits& hits, const CodeGraph& graph,
                                  const SearchRequest& request);

/// `gather_hits` then `rank_hits`. Never fails: store errors give fewer or no results (damage met
/// stays noted on the connection, `Database::take_damage`).
std::vector<ScoredNode> hybrid_search_with_hints(Database& db, const CodeGraph& graph,
                                                 const SearchRequest& request);
/// The same without path hints.
std::vector<ScoredNode> hybrid_search(Database& db, const CodeGraph& graph, std::string_view query,
                                      Intent intent, int64_t repo_id, uint64_t limit);

/// Whether a path hint names a directory of `path` at any depth, or the path itself.
bool path_hint_matches(std::string_view path, std::string_view hint);
/// 1.25 when an include hint matches (else 1.0), times 0.55 when an exclude hint matches.
double path_hint_multiplier(std::string_view path, std::span<const std::string> include_hints,
                            std::span<const std::string> exclude_hints);
/// 0.05 for imports, x0.35 for test code, else 1.0.
double result_quality_multiplier(std::string_view kind, std::string_view path,
                                 std::string_view fqn);
/// Pieces of alphanumerics and "_" of two bytes or more, in text order, repeats kept. The caller
/// lowercases the text.
std::vector<std::string> split_terms(std::string_view text);

/// TF-IDF of the query terms over documents given as term lists, one score per document: each
/// document's terms are counted once, whatever the number of query terms.
std::vector<double> tfidf_scores(std::span<const std::string> query_terms,
                                 std::span<const std::vector<std::string>> documents);

}  // namespace tw::hybrid
