/*
 * Tests CodeGraph::build and its queries: lookups by FQN and by name, resolution of the short or
 * qualified targets that edges name, edge lists, cycle search and the files a set of symbols
 * depends on. Every case builds a graph from records made by the fixture helpers and checks the
 * answers by FQN text. Edge targets go through the same resolve_fqn rules that are tested on their
 * own, with the edge's file as the caller's path, so resolution decides which edges attach.
 */
#include "tw/graph/graph.h"

#include "tw/graph/symbol_table.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::node;
using graph_testing::nodes;
using graph_testing::texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Texts = std::vector<std::string>;

// Queries for a name that no node has, and file dependencies of no symbols, must come back empty.
TEST(CodeGraph, EmptyGraphAnswersEveryQueryEmpty) {
  const CodeGraph graph = CodeGraph::build({}, {});
  EXPECT_EQ(graph.node_count(), 0u);
  EXPECT_THAT(graph.find_cycles(), IsEmpty());
  EXPECT_THAT(graph.incoming("a"), IsEmpty());
  EXPECT_THAT(graph.outgoing("a"), IsEmpty());
  EXPECT_THAT(graph.neighbors("a"), IsEmpty());
  EXPECT_EQ(graph.file_dependencies({}, SymbolTable{}), FileDependencies{});
  EXPECT_TRUE(graph.name_index("a").empty());
}

// With one FQN given twice, both nodes are counted, but the FQN index holds only two keys and maps
// m::dup to index 2, the later node. The caller's edge therefore lands on node 2, and node 0 is
// left with no FQN lookup and no incoming edge.
TEST(CodeGraph, DuplicateFqnKeepsBothNodesAndAttachesEdgesToTheLast) {
  const auto list = nodes({"m::dup", "m::caller", "m::dup"});
  const CodeGraph graph = CodeGraph::build(list, {edge("m::caller", "m::dup")});
  EXPECT_EQ(graph.node_count(), 3u);
  EXPECT_EQ(graph.node_index_size(), 2u);
  EXPECT_EQ(graph.node_index("m::dup"), 2u);
  EXPECT_FALSE(graph.is_indexed(0));
  EXPECT_EQ(graph.digraph.in_degree(2), 1u);
  EXPECT_EQ(graph.digraph.in_degree(0), 0u);
  // The text is kept once; both nodes show it.
  EXPECT_EQ(graph.fqn_of(0).data(), graph.fqn_of(2).data());
  // Listed twice under its name, both times as the node that holds the FQN.
  EXPECT_THAT(graph.name_index("dup"), ElementsAre(2u, 2u));
}

// A node is indexed under its given name and under the FQN text after the last '::', here new;
// longer tails such as Type::new are not keys.
TEST(CodeGraph, NameIndexListsNameAndFqnTail) {
  const CodeGraph graph = CodeGraph::build({node("m::Type::new", "constructor")}, {});
  EXPECT_THAT(graph.name_index("constructor"), ElementsAre(0u));
  EXPECT_THAT(graph.name_index("new"), ElementsAre(0u));
  EXPECT_TRUE(graph.name_index("Type::new").empty());
}

struct ResolveCase {
  const char* label;
  std::vector<CodeNode> nodes;
  std::string name;
  std::string source_path;
  std::string expected;
};

TEST(CodeGraph, ResolvesNamesByTheFourRules) {
  // All forty sit in src/a.rs, the default file, so only the stem of the caller's path can single
  // one out.
  std::vector<CodeNode> many;
  for (int i = 0; i < 40; ++i) many.push_back(node("f" + std::to_string(i) + "::get"));
  // Seventeen definitions of the owner's name, the first beside a `new`.
  std::vector<CodeNode> crowded_owner = {node("store::new", {}, "src/store.rs"),
                                         node("m0::new", {}, "src/m0.rs")};
  for (int i = 0; i < 17; ++i) {
    const std::string module = "m" + std::to_string(i);
    crowded_owner.push_back(node(module + "::Ledger", {}, "src/" + module + ".rs"));
  }
  // For a short name with several candidates, the stem of the caller's path (the file name without
  // folders or extension) picks the candidate whose qualifying segment, or whole one-segment FQN,
  // equals it. So src/b.rs picks b::helper and f25.rs picks f25::get, while graphviz is no match
  // for graph. With no match, or with an empty stem, the first listed candidate wins.
  const std::vector<ResolveCase> cases = {
      {"exact", nodes({"a::run", "b::run"}), "b::run", "src/a.rs", "b::run"},
      {"unique short name", nodes({"a::run"}), "run", "src/x.rs", "a::run"},
      {"same file wins", nodes({"a::helper", "b::helper"}), "helper", "src/b.rs", "b::helper"},
      {"other file: first", nodes({"a::helper", "b::helper"}), "helper", "src/c.rs", "a::helper"},
      {"stem is a whole segment", nodes({"other::render", "graphviz::render"}), "render",
       "src/graph.rs", "other::render"},
      {"stem equal to the fqn", nodes({"x::graph", "graph"}), "graph", "lib/graph.c", "graph"},
      {"empty stem: first", nodes({"a::helper", "b::helper"}), "helper", "", "a::helper"},
      {"no extension", nodes({"a::helper", "Makefile::helper"}), "helper", "Makefile",
       "Makefile::helper"},
      {"many candidates, same file", many, "get", "src/f25.rs", "f25::get"},
      {"many candidates, no file", many, "get", "src/f25x.rs", "f0::get"},
      {"last segment suffix", nodes({"mod::Foo::bar"}), "Foo::bar", "src/x.rs", "mod::Foo::bar"},
      {"suffix at a segment", nodes({"xFoo::bar", "y::Foo::bar"}), "Foo::bar", "src/x.rs",
       "y::Foo::bar"},
      {"no segment suffix, several", nodes({"xFoo::bar", "a::bar"}), "Foo::bar", "src/x.rs",
       "Foo::bar"},
      // A receiver of unknown type binds to no method of that name in another file.
      {"unique last segment elsewhere", nodes({"q::baz"}), "Zed::baz", "src/x.rs", "Zed::baz"},
      {"unknown receiver, one method elsewhere",
       {node("userstring::UserString::startswith", {}, "lib/userstring.py")},
       "s::startswith",
       "lib/app.py",
       "s::startswith"},
      // Nor to the one method of that name in the caller's own file: a thread's join is not the
      // join of the string class beside it.
      {"unknown receiver, the one candidate of the own file",
       {node("reader::readHeader", {}, "archive/zip/reader.go"),
        node("gunzip::readHeader", {}, "compress/gzip/gunzip.go")},
       "z::readHeader",
       "compress/gzip/gunzip.go",
       "z::readHeader"},
      {"unknown receiver, two candidates in the own file",
       {node("a::X::run", {}, "src/b.rs"), node("a::Y::run", {}, "src/b.rs")},
       "v::run",
       "src/b.rs",
       "v::run"},
      // A module-qualified name finds the module's symbol by its folder or file.
      {"module folder",
       {node("xml::New", {}, "encoding/xml/xml.go"), node("errors::New", {}, "errors/errors.go")},
       "errors::errors::New",
       "app/main.go",
       "errors::New"},
      {"module folder, other stem",
       {node("fmt::Itoa", {}, "internal/fmt/x.go"), node("itoa::Itoa", {}, "strconv/itoa.go")},
       "strconv::strconv::Itoa",
       "app/main.go",
       "itoa::Itoa"},
      {"module path",
       {node("reader::NewReader", {}, "archive/zip/reader.go"),
        node("gunzip::NewReader", {}, "src/compress/gzip/gunzip.go")},
       "compress/gzip::gzip::NewReader",
       "app/main.go",
       "gunzip::NewReader"},
      {"module file",
       {node("other::dumps", {}, "pickle.py"), node("helpers::dumps", {}, "pkg/helpers.py")},
       "helpers::helpers::dumps",
       "app.py",
       "helpers::dumps"},
      // A module's member is no method of a type in the module.
      {"module member, not a method",
       {node("log::Log", {}, "distutils/log.py"), node("log::Log::debug", {}, "distutils/log.py")},
       "distutils::log::debug",
       "distutils/cmd.py",
       "distutils::log::debug"},
      // A module named relative to the caller's package is that package's file only.
      {"relative module elsewhere",
       {node("log::Log::debug", {}, "distutils/log.py"),
        node("events::run", {}, "asyncio/events.py")},
       ".log::logger::debug",
       "asyncio/base_events.py",
       ".log::logger::debug"},
      {"relative module",
       {node("log::Log::debug", {}, "distutils/log.py"), node("log::debug", {}, "asyncio/log.py")},
       ".log::logger::debug",
       "asyncio/base_events.py",
       "log::debug"},
      // A type defined in the candidate's file does not own a function beside it.
      {"owner beside the candidate",
       {node("store::new", {}, "src/store.rs"), node("ledger::Ledger", {}, "src/ledger.rs"),
        node("ledger::new", {}, "src/ledger.rs")},
       "Ledger::new",
       "src/main.rs",
       "Ledger::new"},
      {"owner's own method", nodes({"ledger::Ledger", "ledger::Ledger::new", "ledger::new"}),
       "Ledger::new", "src/main.rs", "ledger::Ledger::new"},
      // An owner that is a symbol owns the method or nothing: a call on `self` in a class of
      // a.rs never reaches another class's method of that name in a.rs.
      {"symbol owner without the method",
       {node("a::C", {}, "src/a.rs"), node("a::D::m", {}, "src/a.rs"),
        node("b::m", {}, "src/b.rs")},
       "a::C::m",
       "src/a.rs",
       "a::C::m"},
      // A name defined in more places than a type would be is no owner.
      {"owner named in too many places", crowded_owner, "Ledger::new", "src/main.rs",
       "Ledger::new"},
      {"no match", nodes({"a::run"}), "nothing", "src/a.rs", "nothing"},
  };
  for (const auto& c : cases) {
    const CodeGraph graph = CodeGraph::build(c.nodes, {});
    // An unresolved name comes back as its own text, which is why several cases expect the input
    // unchanged.
    EXPECT_EQ(graph.resolve_fqn(c.name, c.source_path).text, c.expected) << c.label;
  }
}

TEST(CodeGraph, ModuleOfAFileByFolderOrStem) {
  struct Case {
    std::string_view path;
    std::string_view module;
    bool in;
  };
  // In these cases only the module's last part, after a '.' or '/', is compared, and it must equal
  // the innermost folder or the file stem as a whole. So lib/helpers matches pkg/helpers.py, while
  // encoding (an outer folder), son and help do not.
  constexpr Case kCases[] = {
      {"encoding/json/encode.go", "json", true},
      {"encoding/json/encode.go", "encoding/json", true},
      {"src/encoding/json/encode.go", "encoding/json", true},
      // Whole folder names only.
      {"encoding/json/encode.go", "son", false},
      {"encoding/json/encode.go", "encoding", false},
      {"compress/gzip/gunzip.go", "gzip", true},
      {"pkg/helpers.py", "helpers", true},
      {"pkg/helpers.py", "os.helpers", true},
      {"pkg/helpers.py", "lib/helpers", true},
      {"helpers.py", "helpers", true},
      {"helpers.py", "help", false},
      {"a/b.go", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::string(c.module));
    EXPECT_EQ(lies_in_module(c.path, c.module), c.in);
  }
}

TEST(CodeGraph, EdgesAttachThroughResolution) {
  const std::vector<CodeNode> list = {node("a::main", "main", "src/a.rs"),
                                      node("a::helper", "helper", "src/a.rs"),
                                      node("b::helper", "helper", "src/b.rs")};
  // Each target resolves against its edge's file, not the caller's. From src/b.rs, helper becomes
  // b::helper; from src/c.rs no stem matches, so the first candidate, a::helper, wins; unknown
  // resolves to no node, so its edge is not added.
  const CodeGraph graph = CodeGraph::build(
      list, {edge("a::main", "helper", "src/b.rs"), edge("a::main", "helper", "src/c.rs"),
             edge("a::main", "unknown", "src/a.rs")});
  // Outgoing lists the later edge first, so a::helper precedes b::helper.
  EXPECT_EQ(texts(graph.outgoing("a::main")), (Texts{"a::helper", "b::helper"}));
}

TEST(CodeGraph, DropsSelfLoops) {
  const CodeGraph graph = CodeGraph::build(
      nodes({"a::f"}), {edge("a::f", "a::f"), edge("a::f", "f"), edge("f", "a::f")});
  EXPECT_EQ(graph.digraph.edge_count(), 0u);
  EXPECT_THAT(graph.find_cycles(), IsEmpty());
}

// Two edges between the same pair, differing only in kind, are both kept and each appears in the
// lists.
TEST(CodeGraph, KeepsParallelEdges) {
  const CodeGraph graph = CodeGraph::build(
      nodes({"a::f", "a::T"}),
      {edge("a::f", "a::T"), edge("a::f", "a::T", "src/a.rs", EdgeKind::TypeReference)});
  EXPECT_EQ(texts(graph.outgoing("a::f")), (Texts{"a::T", "a::T"}));
  EXPECT_EQ(texts(graph.incoming("a::T")), (Texts{"a::f", "a::f"}));
  // Edges out of node 0 come last added first, hence the TypeReference edge at position 0.
  const auto out = graph.digraph.out_edges(0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(graph.digraph.kind(out[0]), EdgeKind::TypeReference);
  EXPECT_EQ(graph.digraph.kind(out[1]), EdgeKind::Calls);
}

// Edges arrive as s->x1, y1->s, s->x2, y2->s; each list reverses its own arrivals.
TEST(CodeGraph, ListsEdgesLastAddedFirst) {
  const CodeGraph graph =
      CodeGraph::build(nodes({"s", "x1", "x2", "y1", "y2"}),
                       {edge("s", "x1"), edge("y1", "s"), edge("s", "x2"), edge("y2", "s")});
  EXPECT_EQ(texts(graph.outgoing("s")), (Texts{"x2", "x1"}));
  EXPECT_EQ(texts(graph.incoming("s")), (Texts{"y2", "y1"}));
  // Neighbors are the outgoing list followed by the incoming list, each in its own order.
  EXPECT_EQ(texts(graph.neighbors("s")), (Texts{"x2", "x1", "y2", "y1"}));
  EXPECT_THAT(graph.outgoing("S"), IsEmpty());  // case matters
}

TEST(CodeGraph, FindsCyclesDependenciesFirst) {
  // c <-> d calls into a <-> b; e calls itself.
  const CodeGraph graph = CodeGraph::build(nodes({"c", "d", "a", "b", "e"}),
                                           {edge("c", "d"), edge("d", "c"), edge("c", "a"),
                                            edge("a", "b"), edge("b", "a"), edge("e", "e")});
  // e's self-loop is dropped at build time, so e forms no cycle. a <-> b comes first because c <->
  // d calls into it, even though c and d are listed first.
  const auto cycles = graph.find_cycles();
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_THAT(texts(cycles[0]), UnorderedElementsAre("a", "b"));
  EXPECT_THAT(texts(cycles[1]), UnorderedElementsAre("c", "d"));
}

// Links f0 through f149999 into a single ring, so the whole chain is one cycle.
TEST(CodeGraph, LongCallChainBuildsWithoutDeepRecursion) {
  constexpr int kLength = 150000;
  std::vector<CodeNode> list;
  std::vector<CodeEdge> edges;
  for (int i = 0; i < kLength; ++i) {
    list.push_back(node("f" + std::to_string(i)));
    edges.push_back(edge("f" + std::to_string(i), "f" + std::to_string((i + 1) % kLength)));
  }
  const CodeGraph graph = CodeGraph::build(list, edges);
  // The ring is found at build time and stored in graph.cycles, with every node in it.
  ASSERT_EQ(graph.cycles.size(), 1u);
  EXPECT_EQ(graph.cycles[0].size(), static_cast<size_t>(kLength));
}

TEST(CodeGraph, FileDependenciesSplitDirectAndIndirect) {
  const std::vector<CodeNode> all = {
      node("a::main", "main", "src/a.rs"), node("a::local", "local", "src/a.rs"),
      node("b::util", "util", "src/b.rs"), node("c::deep", "deep", "src/c.rs"),
      node("d::far", "far", "src/d.rs"),   node("e::leaf", "leaf", "src/e.rs")};
  const CodeGraph graph = CodeGraph::build(
      all, {edge("a::main", "a::local"), edge("a::main", "b::util"), edge("a::local", "c::deep"),
            edge("b::util", "c::deep"), edge("b::util", "e::leaf"), edge("c::deep", "d::far")});
  const SymbolTable table = SymbolTable::from_records(all);
  const std::vector<const Symbol*> file = {&table.symbols()[0], &table.symbols()[1]};
  // Direct files hold callees of the given symbols that lie outside the symbols' own file, in
  // first-seen order; indirect files hold callees of those callees in files not yet listed. Here
  // main reaches b and local reaches c; b::util then adds e, and c::deep adds d, while the repeat
  // of c::deep from b::util is skipped.
  const FileDependencies deps = graph.file_dependencies(file, table);
  // b and c are one hop from the file; e and d one hop further (c::deep is a first hop too).
  EXPECT_THAT(deps.direct, ElementsAre("src/b.rs", "src/c.rs"));
  EXPECT_THAT(deps.indirect, ElementsAre("src/e.rs", "src/d.rs"));
  // No symbols give empty lists on both sides.
  EXPECT_EQ(graph.file_dependencies({}, table), FileDependencies{});
}

TEST(CodeGraph, OwnFileCalleeAddsOnlyIndirectFiles) {
  const std::vector<CodeNode> all = {node("a::main", "main", "src/a.rs"),
                                     node("a::local", "local", "src/a.rs"),
                                     node("b::util", "util", "src/b.rs")};
  const CodeGraph graph =
      CodeGraph::build(all, {edge("a::main", "a::local"), edge("a::local", "b::util")});
  const SymbolTable table = SymbolTable::from_records(all);
  const std::vector<const Symbol*> from = {table.find("a::main")};
  // a::local shares main's file, so it adds no direct file, yet its own callee b::util still
  // counts as indirect, one hop further.
  const FileDependencies deps = graph.file_dependencies(from, table);
  EXPECT_THAT(deps.direct, IsEmpty());
  EXPECT_THAT(deps.indirect, ElementsAre("src/b.rs"));
}

}  // namespace
}  // namespace tw
