// Similar functions: the symbols of the target's kind whose interface resembles the target's
// (parameters of equivalent types, a compatible return type, shared signature words). Type names
// meet through a fixed table of equivalence classes (i64 ~ int, Vec<T> ~ list). Pure over the
// borrowed symbols; returns owned records; the table is built once per process, any thread.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::similarity {

struct SimilarityResult {
  std::string fqn;
  std::string name;
  /// The stored word of the node's kind.
  std::string kind;
  std::string file_path;
  std::string signature;
  /// "param_similarity=0.50", "return_type_match=1.00", "signature_similarity=0.71", each only
  /// when its signal is above 0, in this order.
  std::vector<std::string> reasons;
  /// Above 0.05.
  double score = 0.0;
  friend bool operator==(const SimilarityResult&, const SimilarityResult&) = default;
};

/// Whether two type names are alike: equal lowercased, equal without generic arguments and
/// leading "&", or in one equivalence class. An equivalence relation.
bool types_equivalent(std::string_view a, std::string_view b);

/// The lowercased type annotations of a symbol's parameters, each once, sorted.
std::vector<std::string> parameter_types(const Symbol& symbol);

/// Pairs of equivalent types (each of `other`'s used once) over the union of both lists:
/// matched / (|target| + |other| - matched); 0 when both are empty. `target_types` as
/// `parameter_types` gives them; untyped parameters of `other` are left out.
double param_similarity(std::span<const std::string> target_types,
                        std::span<const SymbolParam> other);

/// 1.0 for equivalent return types, 0.5 when one lowercased contains the other, else 0 (also
/// when either is absent).
double return_type_similarity(const Symbol& target, const Symbol& other);

/// The words of a lowercased signature: runs of letters, digits and "_" of two bytes or more,
/// repeats kept, in text order.
std::vector<std::string> signature_terms(std::string_view text);

/// The share of `target_tokens` (repeats counted) found among the words of the lowercased
/// `other_signature`, over sqrt(|target| * |other|); at most 1.0, 0 when either is empty.
double signature_cosine(std::span<const std::string> target_tokens,
                        std::string_view other_signature);

/// Symbols of the target's kind other than the target (by FQN), scored by `match_by`: "params",
/// "return_type" or "signature" alone, any other text 0.35 / 0.30 / 0.35 of the three. Best
/// first (equal scores in the order of `symbols`), at most `limit`.
std::vector<SimilarityResult> find_similar(const Symbol& target, std::span<const Symbol> symbols,
                                           std::string_view match_by, size_t limit);

}  // namespace tw::similarity
