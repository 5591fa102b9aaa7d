#include "tw/search/duplication.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::duplication {
namespace {

using analysis_testing::make;
using analysis_testing::NodeSpec;

const std::vector<std::optional<std::string>> kInt4 = {"int", "int", "int", "int"};
const std::vector<std::optional<std::string>> kInt3 = {"int", "int", "int"};

// One line per group: similarity, then the member FQNs in order.
std::vector<std::string> summary(const std::vector<DuplicateGroup>& groups) {
  std::vector<std::string> lines;
  for (const DuplicateGroup& group : groups) {
    std::string line = fmt::format("{:.3f}", group.similarity);
    for (const DuplicateMember& member : group.members) line += " " + member.fqn;
    EXPECT_EQ(group.representative, group.members.front().fqn);
    lines.push_back(line);
  }
  return lines;
}

struct DuplicateCase {
  const char* label;
  std::vector<NodeSpec> nodes;
  double threshold;
  size_t limit;
  std::vector<std::string> expected;
};

TEST(FindDuplicates, GroupsByShapeAndBody) {
  const std::vector<DuplicateCase> cases = {
      {"three methods, one body: one exact group",
       {{.fqn = "a", .kind = NodeKind::Method, .body_hash = "x"},
        {.fqn = "b", .kind = NodeKind::Method, .body_hash = "x"},
        {.fqn = "c", .kind = NodeKind::Method, .body_hash = "x"}},
       0.8,
       20,
       {"1.000 a b c"}},
      {"same body, different return types: no group",
       {{.fqn = "a", .returns = "i32", .body_hash = "x"},
        {.fqn = "b", .returns = "String", .body_hash = "x"}},
       0.8,
       20,
       {}},
      {"four of shape int(int,int,int,int), two copies: the shape group first",
       {{.fqn = "a", .returns = "int", .params = kInt4, .body_hash = "1"},
        {.fqn = "b", .returns = "int", .params = kInt4, .body_hash = "2"},
        {.fqn = "c", .returns = "int", .params = kInt4, .body_hash = "3"},
        {.fqn = "d", .returns = "int", .params = kInt4, .body_hash = "1"}},
       0.8,
       20,
       {"0.800 a b c d", "1.000 a d"}},
      {"three parameters at 0.8: the exact group only",
       {{.fqn = "a", .params = kInt3, .body_hash = "1"},
        {.fqn = "b", .params = kInt3, .body_hash = "2"},
        {.fqn = "c", .params = kInt3, .body_hash = "3"},
        {.fqn = "d", .params = kInt3, .body_hash = "1"}},
       0.8,
       20,
       {"1.000 a d"}},
      {"three parameters at 0.7: both groups",
       {{.fqn = "a", .params = kInt3, .body_hash = "1"},
        {.fqn = "b", .params = kInt3, .body_hash = "2"},
        {.fqn = "c", .params = kInt3, .body_hash = "3"},
        {.fqn = "d", .params = kInt3, .body_hash = "1"}},
       0.7,
       20,
       {"0.750 a b c d", "1.000 a d"}},
      {"parameter order and case do not matter",
       {{.fqn = "f", .params = {"i32", "String"}, .body_hash = "1"},
        {.fqn = "g", .params = {"string", "I32"}, .body_hash = "2"}},
       0.6,
       20,
       {"0.667 f g"}},
      {"untyped parameters share the key void(unknown)",
       {{.fqn = "f", .params = {std::nullopt}, .body_hash = "1"},
        {.fqn = "g", .params = {std::nullopt}, .body_hash = "2"}},
       0.5,
       20,
       {"0.500 f g"}},
      {"classes and interfaces are never members",
       {{.fqn = "A", .kind = NodeKind::Class}, {.fqn = "B", .kind = NodeKind::Interface}},
       0.0,
       20,
       {}},
      {"a threshold above 1 finds nothing",
       {{.fqn = "a", .body_hash = "x"}, {.fqn = "b", .body_hash = "x"}},
       1.01,
       20,
       {}},
      {"limit 0", {{.fqn = "a", .body_hash = "x"}, {.fqn = "b", .body_hash = "x"}}, 0.8, 0, {}},
      {"members longest first, equal lengths in node order",
       {{.fqn = "short", .start_row = 0, .end_row = 1},
        {.fqn = "long", .start_row = 0, .end_row = 9},
        {.fqn = "short2", .start_row = 5, .end_row = 6}},
       0.8,
       20,
       {"1.000 long short short2"}},
      {"equal groups ordered by representative",
       {{.fqn = "z1", .returns = "a", .body_hash = "1"},
        {.fqn = "z2", .returns = "a", .body_hash = "1"},
        {.fqn = "m1", .returns = "b", .body_hash = "1"},
        {.fqn = "m2", .returns = "b", .body_hash = "1"}},
       0.8,
       1,
       {"1.000 m1 m2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CodeNode> nodes;
    for (const NodeSpec& spec : c.nodes) nodes.push_back(make(spec));
    EXPECT_EQ(summary(find_duplicates(nodes, c.limit, c.threshold)), c.expected);
  }
}

TEST(FindDuplicates, MemberRecords) {
  const std::vector<CodeNode> nodes = {
      make({.fqn = "m::a", .file = "src/m.rs", .start_row = 9, .end_row = 3}),
      make({.fqn = "m::b", .file = "src/n.rs", .start_row = 2, .end_row = 4})};
  const auto groups = find_duplicates(nodes, 20, 0.8);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<DuplicateMember>{{"m::b", "src/n.rs", "b", 3},
                                                             {"m::a", "src/m.rs", "a", 1}}));
}

TEST(ShapeKey, ReturnTypeAndSortedParameterTypes) {
  EXPECT_EQ(shape_key(make({.fqn = "f", .returns = "Result", .params = {"i32", "&str"}})),
            "result(&str,i32)");
  EXPECT_EQ(shape_key(make({.fqn = "f"})), "void()");
}

}  // namespace
}  // namespace tw::duplication
