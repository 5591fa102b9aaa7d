// Code smells from the measures stored with every symbol: long functions, functions whose
// complexity is high for their length, and classes that carry too much. Reads the symbols only;
// returns owned records; pure, any thread.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::smells {

struct CodeSmell {
  /// "Long Method", "Deep Nesting" or "God Class".
  std::string kind;
  /// "high" or "medium".
  std::string severity;
  std::string fqn;
  std::string file_path;
  std::string message;
  /// The symbol's start row as stored (counted from 0).
  uint32_t line = 0;
  friend bool operator==(const CodeSmell&, const CodeSmell&) = default;
};

/// Every smell of the symbols: "high" before "medium", otherwise in list order (a function's
/// "Long Method" before its "Deep Nesting"). Empty for an empty list.
std::vector<CodeSmell> detect_smells(std::span<const Symbol> symbols);

}  // namespace tw::smells
