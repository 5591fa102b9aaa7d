/*
 * Exercises the traversal queries on small CodeGraphs built from the fixture's node and edge
 * helpers. find_path is checked for shortest paths, depth limits and its visit cap with a single
 * logged warning. find_unreachable_nodes, find_dead_code and possible_dead_code are checked for
 * their filters, cuts and result order. Graph and SymbolTable are separate inputs built from the
 * same node list, and several tests let them disagree: a graph node the table lacks has no
 * details, and where one fqn has two records the table's record decides. dead_code_lines is
 * checked on spans whose rows run backwards.
 */
#include "tw/graph/traversal.h"

#include "tw/core/log.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::node;
using graph_testing::nodes;
using graph_testing::texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Paths = std::vector<std::vector<std::string>>;

// Maps each path of FQNs to its texts so whole result lists compare as strings.
Paths path_texts(const std::vector<std::vector<FQN>>& paths) {
  Paths result;
  for (const auto& path : paths) result.push_back(texts(path));
  return result;
}

// depth is passed straight to find_path, and find_all asks for every shortest path instead of only
// the first.
struct PathCase {
  const char* label;
  std::string from;
  std::string to;
  uint64_t depth;
  bool find_all;
  Paths expected;
};

// The cases show the search's order: a→c was added after a→b, yet the path through c comes first
// and also leads the all-paths list. They also show that depth d allows d + 1 edges, and that
// UINT64_MAX must not overflow when that one is added.
TEST(FindPath, FindsShortestPathsInEdgeOrder) {
  // a calls b, then c; b and c call t; t calls u; b calls x, x calls y.
  const CodeGraph graph =
      CodeGraph::build(nodes({"a", "b", "c", "t", "u", "x", "y"}),
                       {edge("a", "b"), edge("a", "c"), edge("b", "t"), edge("c", "t"),
                        edge("t", "u"), edge("b", "x"), edge("x", "y")});
  const std::vector<PathCase> cases = {
      {"to itself", "a", "a", 10, false, {{"a"}}},
      {"edge added last first", "a", "t", 10, false, {{"a", "c", "t"}}},
      {"all paths", "a", "t", 10, true, {{"a", "c", "t"}, {"a", "b", "t"}}},
      {"depth 1 allows two edges", "a", "t", 1, false, {{"a", "c", "t"}}},
      {"depth 1 stops before three edges", "a", "u", 1, false, {}},
      {"depth 2 reaches three edges", "a", "u", 2, false, {{"a", "c", "t", "u"}}},
      {"huge depth does not wrap", "a", "y", UINT64_MAX, false, {{"a", "b", "x", "y"}}},
      {"against the edges", "t", "a", 10, true, {}},
      {"unknown start", "zz", "a", 10, true, {}},
      {"unknown end", "a", "zz", 10, true, {}},
  };
  // A fresh capture per case, so each ordinary search is checked to log nothing; the cap's warning
  // below is the only expected line.
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    EXPECT_EQ(path_texts(traversal::find_path(graph, c.from, c.to, c.depth, c.find_all)),
              c.expected)
        << c.label;
    EXPECT_THAT(capture.lines(), IsEmpty()) << c.label;
  }
}

// start has 10001 children and none of them leads to end, so the breadth-first search exceeds the
// 10000-entry cap before its frontier runs out.
TEST(FindPath, StopsAfterTenThousandEntriesWithOneWarning) {
  std::vector<CodeNode> list = {node("start"), node("end")};
  std::vector<CodeEdge> edges;
  for (int i = 0; i < 10001; ++i) {
    list.push_back(node("n" + std::to_string(i)));
    edges.push_back(edge("start", "n" + std::to_string(i)));
  }
  const CodeGraph graph = CodeGraph::build(list, edges);
  log::ScopedCapture capture;
  // Hitting the cap yields an empty result, not an error, and the warning names both endpoints and
  // the visited count.
  EXPECT_THAT(traversal::find_path(graph, "start", "end", 10, false), IsEmpty());
  EXPECT_THAT(capture.lines(),
              ElementsAre(" WARN tarn_wick_graph::traversal: find_path BFS hit max_nodes_visited "
                          "limit (10000), stopping early from=start to=end nodes_visited=10001"));
}

// Builds the table from the same list as the graph, so filters see each node's details, and
// returns the fqns in result order.
std::vector<std::string> unreachable(const CodeGraph& graph, const std::vector<CodeNode>& list,
                                     traversal::UnreachableRequest request) {
  return texts(traversal::find_unreachable_nodes(graph, request, SymbolTable::from_records(list)));
}

// p and q each have a caller, but only each other, so the pair is listed. r and s are reached from
// w, which is listed itself, so they are not. leaf1 and leaf2 have root as their caller. Results
// follow node-list order.
TEST(FindUnreachable, ListsUncalledSymbolsAndDeadCycles) {
  // root calls leaf1 and leaf2; p and q call each other; r calls s, s calls r, w calls r.
  const auto list = nodes({"root", "leaf1", "leaf2", "p", "q", "r", "s", "w"});
  const CodeGraph graph =
      CodeGraph::build(list, {edge("root", "leaf1"), edge("root", "leaf2"), edge("p", "q"),
                              edge("q", "p"), edge("r", "s"), edge("s", "r"), edge("w", "r")});
  EXPECT_THAT(unreachable(graph, list, {.limit = 100}), ElementsAre("root", "p", "q", "w"));
}

TEST(FindUnreachable, FiltersByNodeDetails) {
  std::vector<CodeNode> list = {
      node("a::method", "method", "src/a.rs", NodeKind::Method),
      node("a::exported", "exported", "src/a.rs"),
      node("contest::f", "f", "src/contest.rs"),
      node("spec::g", "g", "lib/a.spec.ts"),
      node("Test::h", "h", "src/Test.rs"),
  };
  // Only a::exported is exported, so exclude_exported removes just that node.
  list[1].is_exported = true;
  const CodeGraph graph = CodeGraph::build(list, {});
  // An empty table: every graph node then lacks details.
  const std::vector<CodeNode> none;
  EXPECT_THAT(unreachable(graph, list, {.kind = "method", .limit = 100}), ElementsAre("a::method"));
  // exclude_tests drops the nodes in src/contest.rs and lib/a.spec.ts but keeps src/Test.rs, as
  // the next expectation shows.
  EXPECT_THAT(unreachable(graph, list, {.exclude_exported = true, .limit = 100}),
              ElementsAre("a::method", "contest::f", "spec::g", "Test::h"));
  EXPECT_THAT(unreachable(graph, list, {.exclude_tests = true, .limit = 100}),
              ElementsAre("a::method", "a::exported", "Test::h"));
  // Symbols the table does not hold pass the exclusions and fail any kind filter.
  EXPECT_THAT(
      unreachable(graph, none, {.exclude_exported = true, .exclude_tests = true, .limit = 100}),
      ::testing::SizeIs(5));
  EXPECT_THAT(unreachable(graph, none, {.kind = "function", .limit = 100}), IsEmpty());
  // A limit of 0 still yields one result, while 2 yields two in node order.
  EXPECT_THAT(unreachable(graph, list, {.limit = 0}), ElementsAre("a::method"));
  EXPECT_THAT(unreachable(graph, list, {.limit = 2}), ElementsAre("a::method", "a::exported"));
}

// The graph holds m::dup once, and the table keeps the later record, so kind filters see Function
// and not Method.
TEST(FindUnreachable, DuplicateFqnCountsOnceWithTheTablesSymbol) {
  std::vector<CodeNode> list = {node("m::dup", "dup", "src/a.rs", NodeKind::Method),
                                node("m::dup", "dup", "src/a.rs", NodeKind::Function)};
  const CodeGraph graph = CodeGraph::build(list, {});
  const SymbolTable table = SymbolTable::from_records(list);
  ASSERT_EQ(table.find("m::dup")->kind, NodeKind::Function);
  EXPECT_THAT(unreachable(graph, list, {.limit = 10}), ElementsAre("m::dup"));
  EXPECT_THAT(unreachable(graph, list, {.kind = "function", .limit = 10}), ElementsAre("m::dup"));
  EXPECT_THAT(unreachable(graph, list, {.kind = "method", .limit = 10}), IsEmpty());
}

// Collects the fqn of each reported symbol, in the order find_dead_code returns them.
std::vector<std::string> dead_names(const std::vector<const Symbol*>& dead) {
  std::vector<std::string> names;
  for (const Symbol* symbol : dead) names.emplace_back(symbol->fqn);
  return names;
}

// Results are sorted by line count, longest first, but only after the cut takes the first
// candidates in graph-node order. With one candidate, a::short is kept because it comes before
// a::long in the list, and 0 still yields one result.
TEST(FindDeadCode, DropsImportsModulesAndUnknownsBeforeTheCut) {
  // Imports and modules come first in graph-node order and are unreferenced by construction; a
  // cut before dropping them would leave no room for the dead functions behind them.
  std::vector<CodeNode> list = {
      node("a::import::x", "x", "src/a.rs", NodeKind::Import),
      node("a::import::y", "y", "src/a.rs", NodeKind::Import),
      node("a::mod", "mod", "src/a.rs", NodeKind::Module),
      node("a::short"),
      node("a::long"),
      node("a::exported"),
      node("t::in_test", "in_test", "tests/t.rs"),
  };
  // Gives a::long more rows than a::short, so the longest-first sort reorders them.
  list[3].span.end_row = 1;
  list[4].span.end_row = 9;
  list[5].is_exported = true;
  // An edge source that no node holds becomes a graph node without details.
  const std::vector<CodeNode> graph_nodes = [&list] {
    auto all = list;
    all.push_back(node("ghost::caller"));
    return all;
  }();
  const CodeGraph graph = CodeGraph::build(graph_nodes, {});
  const SymbolTable table = SymbolTable::from_records(list);
  struct Case {
    std::string name;
    bool exclude_exported;
    bool exclude_tests;
    uint64_t candidates;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Longest first; the cut takes the first candidates in graph-node order.
      {"two candidates", true, true, 2, {"a::long", "a::short"}},
      {"one candidate", true, true, 1, {"a::short"}},
      {"zero still yields one", true, true, 0, {"a::short"}},
      {"everything", false, false, 100, {"a::long", "a::short", "a::exported", "t::in_test"}},
      {"saturated", true, false, UINT64_MAX, {"a::long", "a::short", "t::in_test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The graph holds "ghost::caller", the table given here does not: it is dropped.
    EXPECT_THAT(dead_names(traversal::find_dead_code(graph, c.exclude_exported, c.exclude_tests,
                                                     table, c.candidates)),
                ::testing::ElementsAreArray(c.expected));
    // Whatever the graph, what could be listed holds what is: with no edge, exactly the
    // candidates of an uncut listing.
    EXPECT_THAT(
        dead_names(traversal::possible_dead_code(table, c.exclude_exported, c.exclude_tests)),
        ::testing::UnorderedElementsAreArray(dead_names(traversal::find_dead_code(
            graph, c.exclude_exported, c.exclude_tests, table, UINT64_MAX))));
  }
}

// Each case shows whether a symbol is listed when nothing calls it. Go's init and the main
// functions or methods are left out, but an init method or a class named Main is listed. Rust test
// attributes such as #[test], #[tokio::test], #[rstest] and #[simd_test(...)] leave a function
// out. #[cfg(test)], even spaced, only marks test code. C# explicit interface implementations are
// left out only when the qualified name sits in the signature itself, not in an attribute, a
// parameter type or a class name. Python dunder methods are left out, but __secret is listed. A
// TypeScript or JavaScript constructor is left out.
TEST(FindDeadCode, LeavesOutWhatTheRuntimeCallsByName) {
  struct Case {
    std::string name;
    Language language;
    NodeKind kind;
    std::string signature;
    bool listed;
    /// Test code: listed only when tests are not excluded.
    bool test_code = false;
  };
  const Case cases[] = {
      {"init", Language::Go, NodeKind::Function, "func init()", false},
      {"init", Language::Go, NodeKind::Method, "func (s *S) init()", true},
      {"init", Language::Python, NodeKind::Function, "def init()", true},
      {"main", Language::Go, NodeKind::Function, "func main()", false},
      {"main", Language::C, NodeKind::Function, "int main(void)", false},
      {"main", Language::Java, NodeKind::Method, "public static void main(String[] args)", false},
      {"Main", Language::CSharp, NodeKind::Method, "static void Main(string[] args)", false},
      {"Main", Language::Java, NodeKind::Class, "class Main", true},
      {"adds", Language::Rust, NodeKind::Function, "#[test]\nfn adds()", false},
      {"adds", Language::Rust, NodeKind::Function, "#[tokio::test]\nasync fn adds()", false},
      {"adds", Language::Rust, NodeKind::Function, "#[test]\n#[ignore]\nfn adds()", false},
      {"adds", Language::Rust, NodeKind::Function, "#[rstest]\nfn adds()", false},
      {"adds", Language::Rust, NodeKind::Function, "#[simd_test(enable = \"sse2\")]\nfn adds()",
       false},
      {"adds", Language::Rust, NodeKind::Function, "#[cfg(test)]\n#[rstest]\nfn adds()", false},
      {"helper", Language::Rust, NodeKind::Function, "#[cfg(test)]\nfn helper()", true, true},
      {"helper", Language::Rust, NodeKind::Function, "#[cfg( test )]\n#[inline]\nfn helper()", true,
       true},
      {"Fixture", Language::Rust, NodeKind::Struct, "#[cfg(test)]\nstruct Fixture", true, true},
      {"helper", Language::Rust, NodeKind::Function, "#[cfg(not(test))]\nfn helper()", true},
      {"helper", Language::Rust, NodeKind::Function, "#[testing]\nfn helper()", true},
      {"Count", Language::CSharp, NodeKind::Method, "int ICounter.Count()", false},
      {"Map", Language::CSharp, NodeKind::Method, "[Pure]\n    T IMapper<T>.Map<U>(U value)",
       false},
      {"Count", Language::CSharp, NodeKind::Method,
       "[Obsolete(\"use Size\")]\n    int ICounter.Count(\n        int from,\n        int to)",
       false},
      {"Count", Language::CSharp, NodeKind::Method,
       "[Obsolete(\"use ICounter.Count()\")]\n    public int Count(\n        int from)", true},
      {"GetEnumerator", Language::CSharp, NodeKind::Method,
       "IEnumerator<T> IEnumerable<T>.GetEnumerator()", false},
      {"Count", Language::CSharp, NodeKind::Method, "public int Count()", true},
      {"Count", Language::CSharp, NodeKind::Method, "public int Count(ICounter.Count c)", true},
      {"Count", Language::CSharp, NodeKind::Class, "class ICounter.Count", true},
      {"test", Language::Rust, NodeKind::Function, "fn test()", true},
      {"__repr__", Language::Python, NodeKind::Method, "def __repr__(self)", false},
      {"__init__", Language::Python, NodeKind::Method, "def __init__(self)", false},
      {"__secret", Language::Python, NodeKind::Method, "def __secret(self)", true},
      {"__repr__", Language::Go, NodeKind::Function, "func __repr__()", true},
      {"constructor", Language::TypeScript, NodeKind::Method, "constructor(size: number)", false},
      {"constructor", Language::JavaScript, NodeKind::Method, "constructor(size)", false},
      {"constructor", Language::Python, NodeKind::Method, "def constructor(self)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    // Each case stands alone in a graph with no edges, so only the name, kind, language and
    // signature rules decide.
    std::vector<CodeNode> list = {node("m::" + c.name, c.name, "src/m", c.kind)};
    list[0].language = c.language;
    list[0].signature = c.signature;
    const CodeGraph graph = CodeGraph::build(list, {});
    const SymbolTable table = SymbolTable::from_records(list);
    // The first call excludes tests, the second keeps them.
    EXPECT_EQ(traversal::find_dead_code(graph, true, true, table, 10).size(),
              c.listed && !c.test_code ? 1u : 0u);
    EXPECT_EQ(traversal::find_dead_code(graph, true, false, table, 10).size(), c.listed ? 1u : 0u);
  }
}

// A type is in use when one of its members is: a static class whose extension methods are
// called, a class whose entry point the runtime calls. Calls between the members of a type that
// nothing else uses leave it dead.
TEST(FindDeadCode, TypeWithAMemberInUseIsNotDead) {
  struct Case {
    std::string name;
    std::vector<CodeNode> members;  // besides the class m::Ext and the function m::caller
    std::vector<CodeEdge> edges;
    bool class_listed;
  };
  // Defaults to a plain C# method signature, so only the cases that pass one trigger the
  // entry-point or interface rules.
  const auto method = [](std::string_view fqn, std::string_view signature = "void f()") {
    CodeNode n = node(fqn, {}, "src/a.cs", NodeKind::Method);
    n.language = Language::CSharp;
    n.signature = std::string(signature);
    return n;
  };
  const auto nested = [](std::string_view fqn, NodeKind kind) {
    return node(fqn, {}, "src/a.cs", kind);
  };
  // m::Extra shares the text prefix of m::Ext but is not its member, so its used member leaves
  // m::Ext dead. A caller named m::__top_level__ counts as use from outside, and a named enum
  // variant counts like a called method.
  const Case cases[] = {
      {"no member", {}, {}, true},
      {"member nothing calls", {method("m::Ext::twice")}, {}, true},
      {"member called from outside",
       {method("m::Ext::twice")},
       {edge("m::caller", "m::Ext::twice")},
       false},
      {"members calling each other",
       {method("m::Ext::a"), method("m::Ext::b")},
       {edge("m::Ext::a", "m::Ext::b")},
       true},
      {"nested type's member called",
       {nested("m::Ext::Inner", NodeKind::Class), method("m::Ext::Inner::run")},
       {edge("m::caller", "m::Ext::Inner::run")},
       false},
      {"another type's member, same prefix",
       {nested("m::Extra", NodeKind::Class), method("m::Extra::run")},
       {edge("m::caller", "m::Extra::run")},
       true},
      {"member used by top-level code",
       {method("m::Ext::twice")},
       {edge("m::__top_level__", "m::Ext::twice")},
       false},
      {"entry point", {method("m::Ext::Main", "static void Main()")}, {}, false},
      {"explicit interface implementation",
       {method("m::Ext::Count", "int ICounter.Count()")},
       {},
       false},
      {"enum variant named",
       {nested("m::Ext::Red", NodeKind::EnumVariant)},
       {edge("m::caller", "m::Ext::Red")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // m::caller has no callers in any case, so it is listed every time, which is checked alongside
    // the class.
    std::vector<CodeNode> list = {nested("m::Ext", NodeKind::Class), node("m::caller")};
    list.insert(list.end(), c.members.begin(), c.members.end());
    const CodeGraph graph = CodeGraph::build(list, c.edges);
    const auto dead = dead_names(
        traversal::find_dead_code(graph, false, false, SymbolTable::from_records(list), 100));
    EXPECT_EQ(std::count(dead.begin(), dead.end(), "m::Ext"), c.class_listed ? 1 : 0);
    EXPECT_EQ(std::count(dead.begin(), dead.end(), "m::caller"), 1);
  }
}

// Rows 5 to 7 give 3 lines, so the count is end_row - start_row + 1. An end row before the start
// row gives 1 instead of wrapping around.
TEST(FindDeadCode, LineCountOfAnInvertedSpanIsOne) {
  Symbol inverted;
  inverted.span.start_row = 5;
  inverted.span.end_row = 2;
  EXPECT_EQ(traversal::dead_code_lines(inverted), 1u);
  inverted.span.end_row = 7;
  EXPECT_EQ(traversal::dead_code_lines(inverted), 3u);
}

}  // namespace
}  // namespace tw
