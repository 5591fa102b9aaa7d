// Which patterns of an ignore file can match a path at all, told from the literal bytes each
// pattern requires: every pattern is filed under one short run of bytes (a "gram") that any text
// it matches must hold, so that a path is tried only against the patterns whose gram it holds
// and those without any literal byte. Built once per file; read-only afterwards, any thread.
#pragma once

#include "gitignore.h"

#include <bitset>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::index::gitignore {

/// Pattern indices by gram (its bytes and length packed into the key), ascending.
struct GramMap {
  std::unordered_map<uint64_t, std::vector<uint32_t>> grams;
  /// The gram lengths in use.
  std::bitset<8> widths;
};

struct Prefilter {
  /// Unanchored patterns (matched against the last path component).
  GramMap by_name_gram;
  /// Anchored patterns (matched against the whole relative path).
  GramMap by_path_gram;
  /// Patterns without a literal byte: tried on every path.
  std::vector<uint32_t> always;
};

Prefilter build_prefilter(const std::vector<Pattern>& patterns);

/// The indices of the patterns that may match `rel_path` (whose last component is `name`),
/// highest first, each once.
void candidates(const Prefilter& prefilter, std::string_view rel_path, std::string_view name,
                std::vector<uint32_t>& out);

}  // namespace tw::index::gitignore
