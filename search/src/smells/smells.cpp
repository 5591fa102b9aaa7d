/*
 * Flags code smells from symbol records. Functions and methods over 100 lines are Long Method, and
 * those over 10 lines whose complexity per line exceeds 0.5 are Deep Nesting. Classes and structs
 * with complexity over 50 are God Class. The result lists every high finding first and then every
 * medium one, each group in symbol order.
 */
#include "tw/search/smells.h"

#include <fmt/format.h>

namespace tw::smells {
namespace {

// Only these two kinds get the line-based checks; all other kinds except Class and Struct yield
// nothing.
bool is_callable(NodeKind kind) { return kind == NodeKind::Function || kind == NodeKind::Method; }

CodeSmell make_smell(const Symbol& node, std::string kind, std::string severity,
                     std::string message) {
  // The location is the symbol's FQN, file path and span start row.
  return CodeSmell{std::move(kind),       std::move(severity),
                   std::string(node.fqn), std::string(node.file_path),
                   std::move(message),    node.span.start_row};
}

}  // namespace

std::vector<CodeSmell> detect_smells(std::span<const Symbol> symbols) {
  // Two lists joined at the end: the same order as a stable sort on severity.
  std::vector<CodeSmell> high;
  std::vector<CodeSmell> medium;
  for (const Symbol& node : symbols) {
    if (is_callable(node.kind)) {
      if (node.line_count > 100) {
        // Just over 100 lines through 200 is medium, e.g. 150; 201 and up is high. A method of
        // exactly 100 lines is not flagged.
        auto& list = node.line_count <= 200 ? medium : high;
        list.push_back(
            make_smell(node, "Long Method", node.line_count <= 200 ? "medium" : "high",
                       fmt::format("{} lines \u2014 extract sub-functions", node.line_count)));
      }
      // The line_count > 10 guard also keeps the division off zero. Example: complexity 6 in 11
      // lines gives 0.545, which is flagged; complexity 5 in 10 lines is never tested.
      if (node.line_count > 10 &&
          static_cast<double>(node.complexity) / static_cast<double>(node.line_count) > 0.5) {
        medium.push_back(make_smell(
            node, "Deep Nesting", "medium",
            fmt::format("Complexity {} in {} lines \u2014 consider early returns or guard clauses",
                        node.complexity, node.line_count)));
      }
    } else if ((node.kind == NodeKind::Class || node.kind == NodeKind::Struct) &&
               node.complexity > 50) {
      high.push_back(
          make_smell(node, "God Class", "high",
                     fmt::format("Complexity {} \u2014 consider splitting responsibilities",
                                 node.complexity)));
    }
  }
  // Moving medium after high gives the same result as a stable sort by severity.
  high.insert(high.end(), std::make_move_iterator(medium.begin()),
              std::make_move_iterator(medium.end()));
  return high;
}

}  // namespace tw::smells
