// The first target file of a task context when the form its mode chose does not fit the target
// share: its skeleton, else its best-ranked symbols' source or signature lines (its first lines
// when it has no symbols); when none fits the share, the same ladder within the whole budget,
// whole first. Each smaller form ends with a line saying what was left out. Pure, any thread.
#pragma once

#include "tw/graph/ranking.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/task_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::capsule {

struct ReduceRequest {
  /// The form the mode chose, which did not fit; its path and keys are kept.
  const FileContext* shown = nullptr;
  /// The file's whole text.
  std::string_view text;
  /// Makes the file's standard skeleton; none for a file without a language.
  std::function<std::optional<std::string>()> skeleton;
  /// The hybrid search's ranking: the file's symbols in it come first, best-ranked first.
  std::span<const ranking::ScoredNode> ranked;
  /// The target phase's budget.
  uint64_t share = 0;
  /// The whole budget.
  uint64_t budget = 0;
};

/// The first form of the ladder whose cost (`file_cost` as the first target) fits; none when not
/// even one symbol's signature line or the file's first line fits the whole budget.
std::optional<FileContext> reduced_first_target(const ReduceRequest& request,
                                                const SymbolTable& nodes);

}  // namespace tw::capsule
