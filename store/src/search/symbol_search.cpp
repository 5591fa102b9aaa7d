// The four symbol searches of the index: full text, name prefix, fuzzy name and suggestions.
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/store/db.h"
#include "tw/store/search.h"

#include "db/access.h"
#include "log_targets.h"
#include "search/edit.h"
#include "search/like.h"
#include "search/statements.h"

#include <algorithm>
#include <unordered_set>

namespace tw::store::search {

using detail::DatabaseAccess;

namespace {

constexpr std::string_view kTarget = log_targets::store::kSearch;
constexpr double kPrefixScore = 1.0;
constexpr double kSubstringScore = 0.7;
constexpr double kVariantScore = 0.5;
constexpr size_t kFuzzyMaxTerms = 8;
constexpr size_t kMaxSuggestionDistance = 3;
// The name-prefix search narrows by the spellings of the prefix's first letters (up to 16 ranges)
// and sorts its hits when fewer than this many names match.
constexpr size_t kRangeLetters = 4;
constexpr int64_t kManyNamePrefixHits = 1000;

// Reads fqn, score, name, signature, kind, path.
Result<FtsResult, DbError> read_scored_row(const Statement& row) {
  TW_TRY(fqn, row.column_text(0));
  TW_TRY(score, row.column_double(1));
  TW_TRY(name, row.column_text(2));
  TW_TRY(signature, row.column_text(3));
  TW_TRY(kind, row.column_text(4));
  TW_TRY(path, row.column_text(5));
  return FtsResult{std::move(fqn),       score,           std::move(name),
                   std::move(signature), std::move(kind), std::move(path)};
}

Result<std::vector<FtsResult>, DbError> read_scored_rows(Statement& stmt) {
  std::vector<FtsResult> out;
  while (true) {
    TW_TRY(more, stmt.step());
    if (!more) return out;
    TW_TRY(hit, read_scored_row(stmt));
    out.push_back(std::move(hit));
  }
}

void bind_ranges(Statement& stmt, int first, const std::vector<like::TextRange>& ranges) {
  for (const like::TextRange& range : ranges) {
    stmt.bind_text(first, range.low).bind_text(first + 1, range.high);
    first += 2;
  }
}

// The (fqn, folded name) rows of the fuzzy scan, stepped only as far as a pass needs them.
class NameRows {
 public:
  explicit NameRows(Statement stmt) : stmt_(std::move(stmt)) {}

  /// Whether row `index` exists, stepping the scan up to it.
  Result<bool, DbError> has(size_t index) {
    while (rows_.size() <= index && !done_) {
      TW_TRY(more, stmt_.step());
      if (!more) {
        done_ = true;
        break;
      }
      TW_TRY(fqn, stmt_.column_text_view(0));
      TW_TRY(name, stmt_.column_text_view(1));
      Row row{arena_.size(), fqn.size(), 0, name.size()};
      arena_.append(fqn);
      row.name_offset = arena_.size();
      for (char c : name) arena_ += like::fold_ascii(c);
      rows_.push_back(row);
    }
    return rows_.size() > index;
  }
  std::string_view fqn(size_t index) const {
    return std::string_view(arena_).substr(rows_[index].fqn_offset, rows_[index].fqn_length);
  }
  std::string_view folded_name(size_t index) const {
    return std::string_view(arena_).substr(rows_[index].name_offset, rows_[index].name_length);
  }

 private:
  struct Row {
    size_t fqn_offset, fqn_length, name_offset, name_length;
  };
  Statement stmt_;
  bool done_ = false;
  std::string arena_;
  std::vector<Row> rows_;
};

struct FuzzyHits {
  std::vector<std::pair<std::string, double>> hits;
  std::unordered_set<std::string> taken;

  void take(std::string_view fqn, double score) {
    auto [it, inserted] = taken.emplace(fqn);
    if (inserted) hits.emplace_back(*it, score);
  }
};

// Takes the rows whose folded name matches, in row order: at most `row_limit` matching rows when
// given (rows already taken count), else until the hits reach `limit` (rows already taken do not
// count).
Result<void, DbError> take_matches(NameRows& rows, FuzzyHits& hits, std::string_view term,
                                   bool prefix, double score, std::optional<size_t> row_limit,
                                   size_t limit) {
  std::string folded(term);
  like::fold_ascii(folded);
  size_t matched = 0;
  for (size_t i = 0;; ++i) {
    if (row_limit ? matched >= *row_limit : hits.hits.size() >= limit) break;
    TW_TRY(exists, rows.has(i));
    if (!exists) break;
    const std::string_view name = rows.folded_name(i);
    if (prefix ? like::folded_prefix(name, folded) : like::folded_contains(name, folded)) {
      ++matched;
      hits.take(rows.fqn(i), score);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<FtsResult>, DbError> fts_search(Database& db, std::string_view query,
                                                   int64_t repo_id, int64_t limit) {
  // Agent text of any length: its variants are made from its first pieces only.
  std::string joined;
  for (const std::string& variant : expand_query(bound_fts_text(query))) {
    if (!joined.empty()) joined += ' ';
    joined += variant;
  }
  const std::string match = sanitize_fts_query(joined);
  if (match.empty()) return std::vector<FtsResult>();

  TW_TRY(stmt, DatabaseAccess::prepare(db, kFullTextStatement));
  stmt.bind_text(1, match).bind_int64(2, repo_id).bind_int64(3, limit);
  TW_TRY(hits, read_scored_rows(stmt));
  if (!hits.empty()) return hits;
  log::emit(log::Level::Debug, kTarget,
            "FTS returned no results, falling back to name prefix search",
            {{"query", std::string(query)}});
  return search_by_name(db, query, repo_id, limit);
}

Result<std::vector<FtsResult>, DbError> search_by_name(Database& db, std::string_view name,
                                                       int64_t repo_id, int64_t limit) {
  // The first hits by qualified name. When few names begin with the prefix, the name index finds
  // them and they are sorted; when many do, the walk of the repository's nodes in qualified-name
  // order meets `limit` of them soon. Both give the same rows.
  const std::string pattern = like::escape(name) + "%";
  const std::vector<like::TextRange> ranges = like::prefix_ranges(name, kRangeLetters);
  if (!ranges.empty()) {
    TW_TRY(count, DatabaseAccess::prepare(db, name_range_hit_count(ranges.size())));
    count.bind_text(1, pattern).bind_int64(2, kManyNamePrefixHits);
    bind_ranges(count, 3, ranges);
    TW_TRY(counted, count.step());
    if (!counted) return fail(DbError::query_returned_no_rows());
    TW_TRY(hits, count.column_int64(0));
    if (hits < kManyNamePrefixHits) {
      TW_TRY(stmt, DatabaseAccess::prepare(db, name_prefix_by_ranges(ranges.size())));
      stmt.bind_int64(1, repo_id).bind_text(2, pattern).bind_int64(3, limit);
      bind_ranges(stmt, 4, ranges);
      return read_scored_rows(stmt);
    }
  }
  TW_TRY(stmt, DatabaseAccess::prepare(db, kNamePrefixStatement));
  stmt.bind_int64(1, repo_id).bind_text(2, pattern).bind_int64(3, limit);
  return read_scored_rows(stmt);
}

Result<std::vector<FtsResult>, DbError> fuzzy_search(Database& db, std::string_view query,
                                                     int64_t repo_id, int64_t limit) {
  const std::vector<std::string> terms = lookup_terms(query, kFuzzyMaxTerms);
  if (terms.empty() || limit <= 0) return std::vector<FtsResult>();
  const auto wanted = static_cast<size_t>(limit);

  TW_TRY(scan, DatabaseAccess::prepare(db, kFuzzyScanStatement));
  scan.bind_int64(1, repo_id);
  NameRows rows(std::move(scan));
  FuzzyHits found;

  // Pass 1, prefix: up to `limit` matching rows per term, every term.
  for (const std::string& term : terms) {
    TW_RETURN_IF_ERROR(take_matches(rows, found, term, /*prefix=*/true, kPrefixScore,
                                    /*row_limit=*/wanted, wanted));
  }
  // Pass 2, substring; pass 3, edit variants of terms of 3 to 32 bytes: rows until the list is
  // full.
  for (const std::string& term : terms) {
    if (found.hits.size() >= wanted) break;
    TW_RETURN_IF_ERROR(take_matches(rows, found, term, /*prefix=*/false, kSubstringScore,
                                    /*row_limit=*/std::nullopt, wanted));
  }
  for (const std::string& term : terms) {
    if (found.hits.size() >= wanted) break;
    if (term.size() < 3 || term.size() > 32) continue;
    for (const std::string& variant : generate_edit_variants(term)) {
      if (found.hits.size() >= wanted) break;
      TW_RETURN_IF_ERROR(take_matches(rows, found, variant, /*prefix=*/false, kVariantScore,
                                      /*row_limit=*/std::nullopt, wanted));
    }
  }
  if (found.hits.size() > wanted) found.hits.resize(wanted);

  TW_TRY(detail, DatabaseAccess::prepare(db, kFuzzyHitStatement));
  std::vector<FtsResult> out;
  out.reserve(found.hits.size());
  for (const auto& [fqn, score] : found.hits) {
    detail.bind_int64(1, repo_id).bind_text(2, fqn);
    TW_TRY(exists, detail.step());
    if (!exists) return fail(DbError::query_returned_no_rows());
    TW_TRY(hit_fqn, detail.column_text(0));
    TW_TRY(name, detail.column_text(1));
    TW_TRY(signature, detail.column_text(2));
    TW_TRY(kind, detail.column_text(3));
    TW_TRY(path, detail.column_text(4));
    out.push_back(FtsResult{std::move(hit_fqn), score, std::move(name), std::move(signature),
                            std::move(kind), std::move(path)});
    detail.reset();
  }
  return out;
}

Result<std::vector<std::string>, DbError> suggest_corrections(Database& db, std::string_view query,
                                                              int64_t repo_id, size_t max) {
  TW_TRY(names, DatabaseAccess::prepare(db, kAllNamesStatement));
  const std::u32string lowered_query = decode_scalars(text::to_lower(query));
  std::vector<std::pair<size_t, std::string>> kept;
  while (true) {
    TW_TRY(more, names.step());
    if (!more) break;
    TW_TRY(name, names.column_text_view(0));
    // An ASCII name keeps its length when lower-cased: one whose length is further from the
    // query's than the largest distance is never kept, and needs no lower-casing.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const size_t gap = name.size() > lowered_query.size() ? name.size() - lowered_query.size()
                                                          : lowered_query.size() - name.size();
    if (ascii && gap > kMaxSuggestionDistance) continue;
    const size_t distance = capped_edit_distance(
        lowered_query, decode_scalars(text::to_lower(name)), kMaxSuggestionDistance);
    if (distance >= 1 && distance <= kMaxSuggestionDistance) {
      kept.emplace_back(distance, std::string(name));
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Nearest first; names at one distance in the order of their first qualified name in this
  // repository (the order in which a walk of its keys meets them), names of other repositories
  // left out. Only the distances up to the one that fills the list are looked up.
  TW_TRY(first_fqn, DatabaseAccess::prepare(db, kFirstFqnStatement));
  std::vector<std::string> out;
  for (size_t begin = 0; begin < kept.size() && out.size() < max;) {
    size_t end = begin;
    std::vector<std::pair<std::string, std::string>> by_fqn;  // first fqn, name
    for (; end < kept.size() && kept[end].first == kept[begin].first; ++end) {
      first_fqn.reset();
      first_fqn.bind_int64(1, repo_id).bind_text(2, kept[end].second);
      TW_TRY(found, first_fqn.step());
      if (!found) return fail(DbError::query_returned_no_rows());
      TW_TRY(fqn, first_fqn.column_optional_text(0));
      if (fqn) by_fqn.emplace_back(std::move(*fqn), std::move(kept[end].second));
    }
    std::sort(by_fqn.begin(), by_fqn.end());
    for (auto& [fqn, name] : by_fqn) {
      if (out.size() == max) break;
      out.push_back(std::move(name));
    }
    begin = end;
  }
  return out;
}

}  // namespace tw::store::search
