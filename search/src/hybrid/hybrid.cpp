/*
 * Gathers search hits for a query from the store, then ranks them. gather_hits first runs
 * full-text search with a cap of 100 rows. If that fails or returns nothing, it falls back to
 * fuzzy search alone. If every full-text score is weak, it adds fuzzy rows instead. rank_hits
 * either scales fuzzy-only rows directly, or fuses two lists through ranking::fuse_scores: the
 * quality-weighted full-text scores, and TF-IDF scores over the hits and their graph neighbours.
 * The hybrid_search entry points chain the two calls, and hybrid_search passes no path hints.
 */
#include "tw/search/hybrid.h"

#include "tw/core/log.h"
#include "tw/core/saturate.h"
#include "tw/core/text.h"
#include "tw/store/search.h"

#include "log_targets.h"

#include <cmath>
#include <unordered_set>

namespace tw::hybrid {

namespace {

constexpr std::string_view kTarget = log_targets::search::kHybrid;
constexpr int64_t kFullTextLimit = 100;
constexpr int64_t kSupplementLimit = 50;

// Product of the kind/test penalty and the path-hint factor. For example, an import in a test file
// whose path matches an include hint gets 0.05 × 0.35 × 1.25 ≈ 0.022.
double hit_multiplier(const FtsResult& hit, const SearchRequest& request) {
  return result_quality_multiplier(hit.kind, hit.file_path, hit.fqn) *
         path_hint_multiplier(hit.file_path, request.include_hints, request.exclude_hints);
}

// The candidate documents: the hits, then their graph neighbours, each FQN once.
struct Documents {
  std::vector<std::string> fqns;
  std::vector<std::vector<std::string>> terms;
};

// Hit documents come first, in hit order, and use the lowered name, signature and FQN as their
// terms. Neighbour documents use only the FQN text. An FQN already seen, whether as a hit or as a
// neighbour, is skipped.
Documents candidate_documents(const std::vector<FtsResult>& hits, const CodeGraph& graph) {
  Documents docs;
  std::unordered_set<std::string> seen;
  for (const FtsResult& hit : hits) {
    if (!seen.insert(hit.fqn).second) continue;
    docs.fqns.push_back(hit.fqn);
    docs.terms.push_back(
        split_terms(text::to_lower(hit.name + " " + hit.signature + " " + hit.fqn)));
  }
  for (const FtsResult& hit : hits) {
    for (FQN& neighbour : graph.neighbors(hit.fqn)) {
      if (!seen.insert(neighbour.text).second) continue;
      // The terms are split before the next line moves the text out of the neighbour.
      docs.terms.push_back(split_terms(text::to_lower(neighbour.text)));
      docs.fqns.push_back(std::move(neighbour.text));
    }
  }
  return docs;
}

}  // namespace

StoreHits gather_hits(Database& db, std::string_view query, int64_t repo_id, uint64_t limit) {
  StoreHits result;
  auto full_text = store::search::fts_search(db, query, repo_id, kFullTextLimit);
  if (!full_text) {
    result.store_error = full_text.error();
    log::warn(kTarget, "Full-text search failed, using the fuzzy search: {}",
              to_string(full_text.error()));
  }
  // The fallback uses the caller's limit, clamped into int64_t, instead of kFullTextLimit. Results
  // come back marked fuzzy_only, so rank_hits skips fusion.
  if (!full_text || full_text->empty()) {
    result.fuzzy_only = true;
    auto fuzzy = store::search::fuzzy_search(db, query, repo_id, saturate_cast<int64_t>(limit));
    if (fuzzy) result.hits = std::move(*fuzzy);
    // A full-text error that was already recorded takes precedence over a later fuzzy error.
    if (!fuzzy && !result.store_error) result.store_error = fuzzy.error();
    return result;
  }
  result.hits = std::move(*full_text);
  // The strength of the best full-text hit is taken by magnitude, and NaN scores are ignored.
  double best = 0.0;
  for (const FtsResult& hit : result.hits) {
    if (!std::isnan(hit.score)) best = std::max(best, std::fabs(hit.score));
  }
  // Weak full-text results, such as a best magnitude of 0.04, are topped up with at most 50 fuzzy
  // rows whose FQN is not already present. Those rows keep their fuzzy scores.
  if (best < 0.1) {
    auto fuzzy = store::search::fuzzy_search(db, query, repo_id, kSupplementLimit);
    if (!fuzzy) result.store_error = fuzzy.error();
    if (fuzzy) {
      std::unordered_set<std::string> known;
      for (const FtsResult& hit : result.hits) known.insert(hit.fqn);
      for (FtsResult& row : *fuzzy) {
        if (!known.contains(row.fqn)) result.hits.push_back(std::move(row));
      }
    }
  }
  return result;
}

std::vector<ScoredNode> rank_hits(const StoreHits& hits, const CodeGraph& graph,
                                  const SearchRequest& request) {
  // Fuzzy-only rows are neither fused nor cut to request.limit here. The fuzzy search was already
  // capped by that limit, and the three extra score fields stay zero.
  if (hits.fuzzy_only) {
    std::vector<ScoredNode> result;
    result.reserve(hits.hits.size());
    for (const FtsResult& row : hits.hits) {
      result.push_back({FQN(row.fqn), row.score * hit_multiplier(row, request), 0.0, 0.0, 0.0});
    }
    return result;
  }
  ranking::ScoredList text_list;
  text_list.reserve(hits.hits.size());
  for (const FtsResult& hit : hits.hits) {
    text_list.emplace_back(FQN(hit.fqn), std::fabs(hit.score) * hit_multiplier(hit, request));
  }
  const std::vector<std::string> query_terms = split_terms(text::to_lower(request.query));
  const Documents docs = candidate_documents(hits.hits, graph);
  // tfidf_scores returns one score per document in docs order, so index i pairs each score with
  // docs.fqns[i].
  const std::vector<double> lexical_scores = tfidf_scores(query_terms, docs.terms);
  ranking::ScoredList lexical;
  lexical.reserve(docs.fqns.size());
  for (size_t i = 0; i < docs.fqns.size(); ++i) {
    lexical.emplace_back(FQN(docs.fqns[i]), lexical_scores[i]);
  }
  return ranking::fuse_scores(text_list, lexical, graph, request.intent, request.limit);
}

std::vector<ScoredNode> hybrid_search_with_hints(Database& db, const CodeGraph& graph,
                                                 const SearchRequest& request) {
  return rank_hits(gather_hits(db, request.query, request.repo_id, request.limit), graph, request);
}

std::vector<ScoredNode> hybrid_search(Database& db, const CodeGraph& graph, std::string_view query,
                                      Intent intent, int64_t repo_id, uint64_t limit) {
  // Empty include and exclude hints make path_hint_multiplier return 1.0 for every hit.
  return hybrid_search_with_hints(db, graph, {query, intent, repo_id, limit, {}, {}});
}

}  // namespace tw::hybrid
