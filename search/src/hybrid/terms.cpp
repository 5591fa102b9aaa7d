// The term tokenizer and the TF-IDF pass of hybrid search.
#include "tw/core/text.h"
#include "tw/search/hybrid.h"

#include "term_scan.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tw::hybrid {

std::vector<std::string> split_terms(std::string_view text) {
  std::vector<std::string> terms;
  search::detail::for_each_term(text,
                                [&terms](std::string_view term) { terms.emplace_back(term); });
  return terms;
}

std::vector<double> tfidf_scores(std::span<const std::string> query_terms,
                                 std::span<const std::vector<std::string>> documents) {
  // Each distinct query term with the positions at which the query holds it.
  std::unordered_map<std::string_view, std::vector<uint32_t>> positions;
  for (size_t i = 0; i < query_terms.size(); ++i) {
    positions[query_terms[i]].push_back(static_cast<uint32_t>(i));
  }
  // Term counts per document, counted once; document frequency from the distinct terms.
  std::vector<std::unordered_map<std::string_view, uint32_t>> counts(documents.size());
  std::unordered_map<std::string_view, uint64_t> df;
  for (size_t d = 0; d < documents.size(); ++d) {
    for (const std::string& term : documents[d]) {
      if (positions.contains(term) && counts[d][term]++ == 0) ++df[term];
    }
  }
  const double n = static_cast<double>(documents.size());
  std::vector<double> scores(documents.size(), 0.0);
  std::vector<std::pair<uint32_t, double>> parts;
  for (size_t d = 0; d < documents.size(); ++d) {
    if (documents[d].empty()) continue;
    const double total = static_cast<double>(documents[d].size());
    // Contributions summed in query order, as the query lists its terms; terms the document
    // lacks add nothing.
    parts.clear();
    for (const auto& [term, tf] : counts[d]) {
      const double idf = std::max(0.0, std::log(n / static_cast<double>(df[term])));
      const double part = static_cast<double>(tf) / total * idf;
      for (uint32_t position : positions[term]) parts.emplace_back(position, part);
    }
    std::sort(parts.begin(), parts.end());
    double score = 0.0;
    for (const auto& part : parts) score += part.second;
    scores[d] = score;
  }
  return scores;
}

}  // namespace tw::hybrid
