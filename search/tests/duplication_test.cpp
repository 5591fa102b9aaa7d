/*
 * Checks find_duplicates, which groups function and method symbols of a SymbolTable into groups of
 * duplicates. It is tested through table cases, the exact member records of one group, shape_key,
 * and agreement with naive_duplicates over 600 random nodes. Each case turns NodeSpec rows into
 * CodeNode records with make and loads them with SymbolTable::from_records. summary then flattens
 * each result group into one comparable line. The reference groups nodes by shape key, reports
 * exact-body groups at similarity 1.0 and shape groups at p/(p+1). It sorts all groups on one
 * total order and then cuts them to the limit.
 */
#include "tw/search/duplication.h"

#include "tw/core/text.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace tw::duplication {
namespace {

using analysis_testing::make;
using analysis_testing::NodeSpec;
using analysis_testing::table_of;

// With four parameters the shape similarity is 4/5 = 0.8; with three it is 3/4 = 0.75. The
// threshold rows at 0.7 and 0.8 depend on that difference.
const std::vector<std::optional<std::string>> kInt4 = {"int", "int", "int", "int"};
const std::vector<std::optional<std::string>> kInt3 = {"int", "int", "int"};

// One line per group: similarity, then the member FQNs in order.
std::vector<std::string> summary(const std::vector<DuplicateGroup>& groups) {
  std::vector<std::string> lines;
  for (const DuplicateGroup& group : groups) {
    // Three decimals, so 2/3 prints as 0.667 and 4/5 as 0.800 in the expected lines.
    std::string line = fmt::format("{:.3f}", group.similarity);
    for (const DuplicateMember& member : group.members) line += " " + member.fqn;
    // Every group must name its first member, the longest after the member sort, as
    // representative; this holds for real and reference groups alike.
    EXPECT_EQ(group.representative, group.members.front().fqn);
    lines.push_back(line);
  }
  return lines;
}

// One table row: the nodes to store, the threshold and limit for find_duplicates, and the expected
// summary lines in result order.
struct DuplicateCase {
  const char* label;
  std::vector<NodeSpec> nodes;
  double threshold;
  size_t limit;
  std::vector<std::string> expected;
};

TEST(FindDuplicates, GroupsByShapeAndBody) {
  // Worked row: a..d share shape int(int,int,int,int), giving one shape group of all four at 0.8,
  // and a and d share hash 1, giving an exact group. The larger group sorts first because member
  // count outranks similarity. In the line-count row the sorted counts 25, 40, 60, 89 split into
  // runs {25, 40} (40 ≤ 2·25) and {60, 89} (89 ≤ 120). Both runs tie on size and similarity, and
  // "l89" < "s40" decides their order.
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
      {"a shape without any type makes no shape group, copies still group",
       {{.fqn = "f", .params = {std::nullopt}, .body_hash = "1"},
        {.fqn = "g", .params = {std::nullopt}, .body_hash = "2"},
        {.fqn = "h", .params = {std::nullopt}, .body_hash = "1"}},
       0.5,
       20,
       {"1.000 f h"}},
      {"one typed parameter is a type",
       {{.fqn = "f", .params = {std::nullopt, "int"}, .body_hash = "1"},
        {.fqn = "g", .params = {"int", std::nullopt}, .body_hash = "2"}},
       0.5,
       20,
       {"0.667 f g"}},
      {"trivial bodies (stored without a hash) make no group",
       {{.fqn = "a", .kind = NodeKind::Method, .returns = "int", .body_hash = ""},
        {.fqn = "b", .kind = NodeKind::Method, .returns = "int", .body_hash = ""},
        {.fqn = "c", .kind = NodeKind::Method, .returns = "int", .body_hash = "x"}},
       0.0,
       20,
       {}},
      {"a shape group keeps line counts within a factor of two",
       {{.fqn = "s25", .returns = "int", .params = kInt4, .end_row = 24, .body_hash = "1"},
        {.fqn = "l89", .returns = "int", .params = kInt4, .end_row = 88, .body_hash = "2"},
        {.fqn = "s40", .returns = "int", .params = kInt4, .end_row = 39, .body_hash = "3"},
        {.fqn = "l60", .returns = "int", .params = kInt4, .end_row = 59, .body_hash = "4"}},
       0.8,
       20,
       {"0.800 l89 l60", "0.800 s40 s25"}},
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
    // Tags any failure with the row's label, since all rows share one test.
    SCOPED_TRACE(c.label);
    std::vector<CodeNode> nodes;
    for (const NodeSpec& spec : c.nodes) nodes.push_back(make(spec));
    const SymbolTable table = SymbolTable::from_records(nodes);
    // Argument order is limit, then threshold, the reverse of the row's fields.
    EXPECT_EQ(summary(find_duplicates(table.symbols(), c.limit, c.threshold)), c.expected);
  }
}

// m::a has end_row 3 below start_row 9, which counts as one line; m::b spans rows 2..4, three
// lines, so it leads the group. Each member's name is the last :: segment of its FQN.
TEST(FindDuplicates, MemberRecords) {
  const SymbolTable table = SymbolTable::from_records(
      {make({.fqn = "m::a", .file = "src/m.rs", .start_row = 9, .end_row = 3}),
       make({.fqn = "m::b", .file = "src/n.rs", .start_row = 2, .end_row = 4})});
  const auto groups = find_duplicates(table.symbols(), 20, 0.8);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<DuplicateMember>{{"m::b", "src/n.rs", "b", 3},
                                                             {"m::a", "src/m.rs", "a", 1}}));
}

// The return type is lowercased and the parameter types are sorted: "&str" precedes "i32" because
// '&' sorts below 'i'. With no return type the key starts with void; no parameters give empty
// parentheses.
TEST(ShapeKey, ReturnTypeAndSortedParameterTypes) {
  EXPECT_EQ(shape_key(table_of(make({.fqn = "f", .returns = "Result", .params = {"i32", "&str"}}))
                          .symbols()[0]),
            "result(&str,i32)");
  EXPECT_EQ(shape_key(table_of(make({.fqn = "f"})).symbols()[0]), "void()");
}

// The grouping as first written: ordered maps of shape keys and body hashes, the groups sorted at
// the end on the same total order (most members, similarity, member FQNs).
std::vector<DuplicateGroup> naive_duplicates(const std::vector<CodeNode>& nodes, size_t limit,
                                             double threshold) {
  // Keyed by the shape text, so shapes are visited in string order; classes and interfaces never
  // enter.
  std::map<std::string, std::vector<const CodeNode*>> shapes;
  for (const CodeNode& node : nodes) {
    if (node.kind != NodeKind::Function && node.kind != NodeKind::Method) continue;
    std::vector<std::string> types;
    for (const auto& p : node.params) {
      // An untyped parameter still adds "unknown", so it counts toward the parameter count and
      // sorts among the typed names.
      types.push_back(p.type_annotation ? text::to_lower(*p.type_annotation) : "unknown");
    }
    // Sorting makes parameter order irrelevant, so f(i32,String) and g(string,I32) share the key
    // void(i32,string).
    std::sort(types.begin(), types.end());
    std::string key = node.return_type ? text::to_lower(*node.return_type) : "void";
    key += "(";
    for (size_t i = 0; i < types.size(); ++i) key += (i ? "," : "") + types[i];
    shapes[key + ")"].push_back(&node);
  }
  // Builds a group from members given in node order. A member's lines are end − start + 1, or 1
  // when end lies before start. The stable sort keeps node order among equal lengths, and the
  // longest member becomes the representative.
  auto group = [](std::vector<const CodeNode*> members, double similarity) {
    DuplicateGroup g;
    g.similarity = similarity;
    for (const CodeNode* n : members) {
      const uint32_t lines =
          n->span.end_row < n->span.start_row ? 1 : n->span.end_row - n->span.start_row + 1;
      g.members.push_back({n->fqn.text, n->file_path, n->name, lines});
    }
    std::stable_sort(g.members.begin(), g.members.end(),
                     [](const auto& a, const auto& b) { return a.lines > b.lines; });
    g.representative = g.members.front().fqn;
    return g;
  };
  std::vector<DuplicateGroup> groups;
  for (const auto& [key, members] : shapes) {
    // A shape held by one node cannot form any group.
    if (members.size() < 2) continue;
    std::map<std::string, std::vector<const CodeNode*>> bodies;
    // Buckets by body hash inside the shape, so an exact group needs the same shape as well as the
    // same body. That is why equal bodies with different return types form no group.
    for (const CodeNode* n : members) bodies[n->body_hash].push_back(n);
    // Exact groups carry similarity 1.0, so a threshold above 1 suppresses them; an empty hash
    // marks a trivial body and never groups.
    if (threshold <= 1.0) {
      for (const auto& [hash, copies] : bodies) {
        if (copies.size() > 1 && !hash.empty()) groups.push_back(group(copies, 1.0));
      }
    }
    // All members share one key and therefore one parameter count. p/(p+1) gives 0.8 for four and
    // 0.75 for three, and zero parameters take 0.5 rather than 0.
    const size_t p = members.front()->params.size();
    const double similarity = p == 0 ? 0.5 : static_cast<double>(p) / static_cast<double>(p + 1);
    if (similarity < threshold) continue;
    // Typed members by line count; each run up to twice its shortest member's lines.
    auto lines = [](const CodeNode* n) {
      return n->span.end_row < n->span.start_row ? 1u : n->span.end_row - n->span.start_row + 1;
    };
    // Only members with at least one declared type and a non-empty hash join shape groups, so a
    // shape like void(unknown) yields none.
    std::vector<const CodeNode*> typed;
    for (const CodeNode* n : members) {
      const bool has_type =
          n->return_type || std::any_of(n->params.begin(), n->params.end(), [](const auto& q) {
            return q.type_annotation.has_value();
          });
      if (has_type && !n->body_hash.empty()) typed.push_back(n);
    }
    std::stable_sort(typed.begin(), typed.end(),
                     [&](const CodeNode* a, const CodeNode* b) { return lines(a) < lines(b); });
    // Greedy runs over the ascending line counts: each run begins at its shortest member and takes
    // the next while it is at most twice that. For example, 25 then 40 join, and 60 opens a new
    // run.
    for (size_t start = 0; start < typed.size();) {
      size_t end = start + 1;
      while (end < typed.size() && lines(typed[end]) <= 2 * lines(typed[start])) ++end;
      std::vector<const CodeNode*> run(typed.begin() + static_cast<long>(start),
                                       typed.begin() + static_cast<long>(end));
      std::sort(run.begin(), run.end());  // node order: the nodes lie in one vector
      std::set<std::string> distinct;
      for (const CodeNode* n : run) distinct.insert(n->body_hash);
      // A run needs two members with at least two distinct bodies; a run of one body would only
      // repeat part of an exact group.
      if (run.size() > 1 && distinct.size() >= 2) groups.push_back(group(run, similarity));
      start = end;
    }
  }
  // A total order of more members, then higher similarity, then member FQNs lexicographically.
  // Ties never depend on input order, so the cut at the limit is deterministic.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return std::lexicographical_compare(a.members.begin(), a.members.end(), b.members.begin(),
                                        b.members.end(),
                                        [](const auto& x, const auto& y) { return x.fqn < y.fqn; });
  });
  // Truncates after sorting, so only the top groups remain; a limit of 0 returns none.
  if (groups.size() > limit) groups.resize(limit);
  return groups;
}

// Random nodes mix case-variant and non-ASCII types, untyped parameters, reversed spans, empty and
// long hashes, and classes. Both forms must agree for every threshold and limit pair.
TEST(FindDuplicates, AgreesWithTheNaiveForm) {
  // Pairs differing only in letter case, one of them beyond ASCII, exercise the lowering in the
  // shape key.
  const std::vector<std::string> types = {"int",   "INT",   "String", "Map<K,V>",
                                          "Ärger", "ärger", "x"};
  const std::vector<std::string> bodies = {
      "b1", "b2", "b3", "", std::string(64, 'a'), std::string(64, 'a') + "b"};
  // A fixed seed keeps the generated nodes the same on every run.
  std::mt19937 random(5);
  std::vector<CodeNode> nodes;
  for (int i = 0; i < 600; ++i) {
    NodeSpec spec{.fqn = "n" + std::to_string(i)};  // one node per FQN, as stored
    // One kind in five is a class, which neither form groups; one in five is a method; the rest
    // are functions.
    const int kind = static_cast<int>(random() % 5);
    spec.kind = kind == 0 ? NodeKind::Class : kind == 1 ? NodeKind::Method : NodeKind::Function;
    // About two nodes in three get a return type.
    if (random() % 3 != 0) spec.returns = types[random() % types.size()];
    // Zero to four parameters, each one untyped about one time in four.
    for (int k = static_cast<int>(random() % 5); k > 0; --k) {
      spec.params.push_back(random() % 4 == 0 ? std::nullopt
                                              : std::optional(types[random() % types.size()]));
    }
    // Rows are drawn independently, so end often lies before start and exercises the one-line
    // rule.
    spec.start_row = random() % 20;
    spec.end_row = random() % 20;
    spec.body_hash = bodies[random() % bodies.size()];
    nodes.push_back(make(spec));
  }
  const SymbolTable table = SymbolTable::from_records(nodes);
  for (double threshold : {0.0, 0.5, 0.7, 0.8, 1.0, 1.5}) {
    for (size_t limit : {size_t{3}, size_t{100000}}) {
      SCOPED_TRACE(fmt::format("threshold {} limit {}", threshold, limit));
      const auto groups = find_duplicates(table.symbols(), limit, threshold);
      const auto expected = naive_duplicates(nodes, limit, threshold);
      // The summaries come first for a readable diff; full equality then also covers member files,
      // names and line counts.
      EXPECT_EQ(summary(groups), summary(expected));
      EXPECT_EQ(groups, expected);
    }
  }
  // Ensures the random data yields enough groups for the agreement to mean something.
  EXPECT_GT(find_duplicates(table.symbols(), 100000, 0.0).size(), 20u);
}

}  // namespace
}  // namespace tw::duplication
