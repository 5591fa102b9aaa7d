// Duplicate functions from the symbols alone: exact copies (one body hash within one signature
// shape) and shapes shared by functions whose bodies differ. Pure over the borrowed symbols;
// returns owned records; any thread.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::duplication {

struct DuplicateMember {
  std::string fqn;
  std::string file_path;
  std::string name;
  /// end_row - start_row + 1, or 1 when end_row is before start_row.
  uint32_t lines = 0;
  friend bool operator==(const DuplicateMember&, const DuplicateMember&) = default;
};

struct DuplicateGroup {
  /// The fqn of the first member.
  std::string representative;
  /// At least two, longest first (equal lengths in list order).
  std::vector<DuplicateMember> members;
  /// 1.0 for exact copies; p / (p + 1) for a shape of p parameters (0.5 for none).
  double similarity = 0.0;
  friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

/// The shape of a function: lowercased return type ("void" without one), then the lowercased
/// parameter types ("unknown" for an untyped one) sorted and joined by "," in parentheses.
std::string shape_key(const Symbol& symbol);

/// Functions and methods grouped into exact groups (while `min_similarity` <= 1.0) and shape
/// groups (shapes with two or more bodies whose similarity reaches `min_similarity`); most members
/// first, then highest similarity, then representative. At most `limit` groups. A body stored
/// without a hash (empty, or of one statement) is in no group. A shape group holds only members
/// that carry a type (a return type or a typed parameter), and only members whose line counts
/// are within `kShapeLineFactor` of each other: a shape's members are taken shortest first, each
/// group up to that factor of its shortest member.
inline constexpr uint32_t kShapeLineFactor = 2;
std::vector<DuplicateGroup> find_duplicates(std::span<const Symbol> symbols, size_t limit,
                                            double min_similarity);

}  // namespace tw::duplication
