/*
 * Checks which smells detect_smells raises for a node's kind, line count and complexity, with what
 * severity, message, file and line, and in what order. Each node is built with `make` and passed
 * through `SymbolTable::from_records` to `detect_smells`.
 */
#include "tw/search/smells.h"

#include "analysis_fixture.h"
#include <gtest/gtest.h>

namespace tw::smells {
namespace {

using analysis_testing::make;

// One threshold row: the node's kind, lines and complexity, and the smells expected in output
// order.
struct SmellCase {
  const char* label;
  NodeKind kind;
  uint32_t lines;
  uint32_t complexity;
  std::vector<std::pair<std::string, std::string>> expected;  // kind, severity
};

TEST(DetectSmells, ThresholdsPerKind) {
  // Rows sit on each side of a threshold. 100 lines raise nothing, 101 a medium Long Method and
  // 201 a high one. A struct of complexity 51 is a God Class and a class of 50 is not. An
  // interface raises nothing even at 300 lines and complexity 99.
  const std::vector<SmellCase> cases = {
      {"method of 100 lines", NodeKind::Method, 100, 0, {}},
      {"101 lines", NodeKind::Method, 101, 0, {{"Long Method", "medium"}}},
      {"200 lines", NodeKind::Function, 200, 0, {{"Long Method", "medium"}}},
      {"201 lines", NodeKind::Function, 201, 0, {{"Long Method", "high"}}},
      {"11 lines, complexity 6", NodeKind::Function, 11, 6, {{"Deep Nesting", "medium"}}},
      {"11 lines, complexity 5", NodeKind::Function, 11, 5, {}},
      {"10 lines, complexity 9", NodeKind::Function, 10, 9, {}},
      {"150 lines, complexity 80",
       NodeKind::Function,
       150,
       80,
       {{"Long Method", "medium"}, {"Deep Nesting", "medium"}}},
      {"struct of complexity 51", NodeKind::Struct, 0, 51, {{"God Class", "high"}}},
      {"class of complexity 50", NodeKind::Class, 0, 50, {}},
      {"interface of complexity 99", NodeKind::Interface, 300, 99, {}},
      {"no lines at all", NodeKind::Function, 0, 9, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each smell must report start_row 7 as its line.
    const CodeNode node = make({.fqn = "a::f",
                                .kind = c.kind,
                                .start_row = 7,
                                .line_count = c.lines,
                                .complexity = c.complexity});
    std::vector<std::pair<std::string, std::string>> got;
    for (const CodeSmell& smell : detect_smells(SymbolTable::from_records({node}).symbols())) {
      got.emplace_back(smell.kind, smell.severity);
      EXPECT_EQ(smell.fqn, "a::f");
      EXPECT_EQ(smell.line, 7u);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(DetectSmells, MessagesAndOrder) {
  const std::vector<CodeNode> nodes = {
      make({.fqn = "a::medium", .file = "src/m.rs", .line_count = 150, .complexity = 80}),
      make({.fqn = "a::God", .kind = NodeKind::Class, .complexity = 60}),
      make({.fqn = "a::long", .start_row = 0, .line_count = 250}),
  };
  const std::vector<CodeSmell> expected = {
      {"God Class", "high", "a::God", "src/a.rs",
       "Complexity 60 \u2014 consider splitting responsibilities", 0},
      {"Long Method", "high", "a::long", "src/a.rs", "250 lines \u2014 extract sub-functions", 0},
      {"Long Method", "medium", "a::medium", "src/m.rs", "150 lines \u2014 extract sub-functions",
       0},
      {"Deep Nesting", "medium", "a::medium", "src/m.rs",
       "Complexity 80 in 150 lines \u2014 consider early returns or guard clauses", 0},
  };
  // High smells lead although the medium node is listed first, and a node with both smells gives
  // Long Method before Deep Nesting. Nodes given no file report src/a.rs.
  EXPECT_EQ(detect_smells(SymbolTable::from_records(nodes).symbols()), expected);
  EXPECT_TRUE(detect_smells({}).empty());
}

}  // namespace
}  // namespace tw::smells
