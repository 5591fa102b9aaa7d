#include "tw/graph/symbol_table.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/testing/temp_repo.h"

#include "graph_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::node;
using graph_testing::texts;

class SymbolGraph : public graph_testing::StoredRepo {
 protected:
  void add_file(std::string_view path, const std::vector<CodeNode>& nodes,
                const std::vector<CodeEdge>& edges) {
    auto file =
        store::files::upsert_file(*db_, repo_id_, path, std::string(64, '0'), Language::Rust, 1, 1);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(store::nodes::insert_nodes(*db_, *file, repo_id_, nodes));
    ASSERT_TRUE(store::edges::insert_edges(*db_, repo_id_, edges));
  }

  // The graph of the table read from the store now.
  CodeGraph read_and_build() {
    auto rows = SymbolTable::read(*db_, repo_id_);
    EXPECT_TRUE(rows) << rows.error();
    return rows ? rows->build() : CodeGraph{};
  }

  // The graph of the store's whole node and edge lists.
  CodeGraph built_from_lists() {
    auto nodes = store::nodes::get_all_nodes(*db_, repo_id_);
    auto edges = store::edges::get_all_edges(*db_, repo_id_);
    EXPECT_TRUE(nodes && edges);
    if (!nodes || !edges) return CodeGraph{};
    return CodeGraph::build(*nodes, *edges);
  }
};

TEST_F(SymbolGraph, EqualsTheGraphBuiltFromTheStoresLists) {
  add_file("src/b.rs",
           {node("b::helper", "helper", "src/b.rs"), node("b::main", "main", "src/b.rs")},
           {edge("b::main", "helper", "src/b.rs"), edge("b::main", "a::run", "src/b.rs"),
            edge("b::main", "gone", "src/b.rs")});
  add_file("src/a.rs", {node("a::run", "run", "src/a.rs"), node("a::helper", "helper", "src/a.rs")},
           {edge("a::run", "helper", "src/a.rs"), edge("a::helper", "a::run", "src/a.rs"),
            edge("a::run", "b::main", "src/a.rs", EdgeKind::Imports)});
  const CodeGraph expected = built_from_lists();
  const CodeGraph loaded = read_and_build();
  ASSERT_EQ(loaded.node_fqn, expected.node_fqn);
  ASSERT_EQ(loaded.digraph.edge_count(), expected.digraph.edge_count());
  for (const auto fqn : expected.node_fqn) {
    EXPECT_EQ(texts(loaded.outgoing(fqn)), texts(expected.outgoing(fqn))) << fqn;
    EXPECT_EQ(texts(loaded.incoming(fqn)), texts(expected.incoming(fqn))) << fqn;
  }
  // Edges come back by (source, target, kind), so "helper" is the last edge of b::main.
  EXPECT_EQ(texts(loaded.outgoing("b::main")), (std::vector<std::string>{"b::helper", "a::run"}));
  EXPECT_EQ(loaded.find_cycles().size(), 1u);
}

TEST_F(SymbolGraph, ManyEdgesNeedingTheirFileResolveAlike) {
  // Each caller names "helper", which both files define: the edge's file decides.
  for (const char* stem : {"a", "b"}) {
    const std::string path = std::string("src/") + stem + ".rs";
    std::vector<CodeNode> nodes = {node(std::string(stem) + "::helper", "helper", path)};
    std::vector<CodeEdge> edges;
    for (int i = 0; i < 2500; ++i) {
      const std::string caller = std::string(stem) + "::caller" + std::to_string(i);
      nodes.push_back(node(caller, "caller" + std::to_string(i), path));
      edges.push_back(edge(caller, "helper", path));
    }
    add_file(path, nodes, edges);
  }
  const CodeGraph loaded = read_and_build();
  EXPECT_EQ(loaded.incoming("a::helper").size(), 2500u);
  EXPECT_EQ(loaded.incoming("b::helper").size(), 2500u);
  for (const FQN& caller : loaded.incoming("b::helper")) {
    ASSERT_TRUE(caller.text.starts_with("b::")) << caller;
  }
}

// The file's rows replaced as an index run replaces them, under a new hash.
void rewrite_file(Database& db, int64_t repo_id, std::string_view path, char hash,
                  const std::vector<CodeNode>& nodes, const std::vector<CodeEdge>& edges) {
  auto file =
      store::files::upsert_file(db, repo_id, path, std::string(64, hash), Language::Rust, 1, 1);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(store::nodes::delete_nodes_for_file(db, *file));
  ASSERT_TRUE(store::edges::delete_edges_for_file(db, repo_id, path));
  ASSERT_TRUE(store::nodes::insert_nodes(db, *file, repo_id, nodes));
  ASSERT_TRUE(store::edges::insert_edges(db, repo_id, edges));
}

void expect_same_graph(const CodeGraph& actual, const CodeGraph& expected) {
  ASSERT_EQ(actual.node_fqn, expected.node_fqn);
  ASSERT_EQ(actual.digraph.edge_count(), expected.digraph.edge_count());
  for (const auto fqn : expected.node_fqn) {
    EXPECT_EQ(texts(actual.outgoing(fqn)), texts(expected.outgoing(fqn))) << fqn;
    EXPECT_EQ(texts(actual.incoming(fqn)), texts(expected.incoming(fqn))) << fqn;
  }
}

TEST_F(SymbolGraph, RefreshedRowsBuildTheGraphOfTheStore) {
  add_file("src/a.rs", {node("a::run", "run", "src/a.rs"), node("a::helper", "helper", "src/a.rs")},
           {edge("a::run", "helper", "src/a.rs"), edge("a::helper", "b::main", "src/a.rs")});
  add_file("src/b.rs", {node("b::main", "main", "src/b.rs")},
           {edge("b::main", "helper", "src/b.rs"), edge("b::main", "run", "src/b.rs")});
  // An edge stored under an absolute path, as older indexes hold them: read whole until rewritten.
  add_file("src/c.rs", {node("c::lone", "lone", "src/c.rs")},
           {edge("c::lone", "run", "/abs/src/c.rs")});
  auto rows = SymbolTable::read(*db_, repo_id_);
  ASSERT_TRUE(rows) << rows.error();

  // Each edit, with the files whose rows were written again under their stored hash.
  struct Edit {
    std::function<void()> apply;
    std::vector<std::string> rewritten;
  };
  const std::vector<Edit> edits = {
      {[&] {  // a second helper: bare "helper" now has two candidates, the edge's file decides
         rewrite_file(
             *db_, repo_id_, "src/b.rs", '1',
             {node("b::main", "main", "src/b.rs"), node("b::helper", "helper", "src/b.rs")},
             {edge("b::main", "helper", "src/b.rs"), edge("b::helper", "a::run", "src/b.rs")});
       },
       {}},
      {[&] {
         ASSERT_TRUE(store::files::normalize_edge_paths(*db_, repo_id_, "/abs",
                                                        std::vector<std::string>{"src/c.rs"}));
       },
       {}},
      {[&] {
         rewrite_file(*db_, repo_id_, "src/d.rs", '2', {node("d::run", "run", "src/d.rs")},
                      {edge("d::run", "main", "src/d.rs"), edge("d::run", "main", "src/d.rs")});
       },
       {}},
      {[&] {  // the same content, its call resolved otherwise
         rewrite_file(
             *db_, repo_id_, "src/a.rs", '0',
             {node("a::run", "run", "src/a.rs"), node("a::helper", "helper", "src/a.rs")},
             {edge("a::run", "b::helper", "src/a.rs"), edge("a::helper", "b::main", "src/a.rs")});
       },
       {"src/a.rs"}},
      {[&] {
         ASSERT_TRUE(store::files::delete_removed_files(
             *db_, repo_id_, std::vector<std::string>{"src/b.rs", "src/c.rs", "src/d.rs"}));
       },
       {}},
      {[&] {  // the rewritten edge goes with its file
         rewrite_file(*db_, repo_id_, "src/c.rs", '3', {node("c::lone", "lone", "src/c.rs")}, {});
       },
       {}},
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE("edit " + std::to_string(i));
    edits[i].apply();
    ASSERT_TRUE(rows->refresh(*db_, edits[i].rewritten));
    expect_same_graph(rows->build(), built_from_lists());
  }
}

TEST_F(SymbolGraph, CallsOnAnUnknownReceiverBindToNoNamesake) {
  // "s::strip" has a few candidates and "obj::get" more than a few (kept in a table): not even
  // the only candidate of the caller's own file is taken, in the kept rows' build and the store
  // lists' alike.
  struct Case {
    std::string stem;
    int strips;  // methods of that name the file defines
    int gets;
    std::vector<std::string> callees;  // of <stem>::main
  };
  const std::vector<Case> cases = {
      {"a", 1, 1, {}}, {"b", 0, 1, {}}, {"c", 2, 2, {}}, {"d", 1, 1, {}}, {"e", 0, 0, {}},
  };
  for (const Case& c : cases) {
    const std::string path = "src/" + c.stem + ".py";
    std::vector<CodeNode> nodes = {node(c.stem + "::main", "main", path)};
    for (int i = 0; i < c.strips; ++i) {
      nodes.push_back(node(c.stem + "::T" + std::string(i, '2') + "::strip", "strip", path));
    }
    for (int i = 0; i < c.gets; ++i) {
      nodes.push_back(node(c.stem + "::T" + std::string(i, '2') + "::get", "get", path));
    }
    add_file(
        path, nodes,
        {edge(c.stem + "::main", "s::strip", path), edge(c.stem + "::main", "obj::get", path)});
  }
  for (const char* stem : {"f", "g", "h", "i", "j", "k"}) {  // more candidates for "get"
    const std::string path = std::string("lib/") + stem + ".py";
    add_file(path, {node(std::string(stem) + "::U::get", "get", path)}, {});
  }
  auto rows = SymbolTable::read(*db_, repo_id_);
  ASSERT_TRUE(rows) << rows.error();
  const CodeGraph built = rows->build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    std::vector<std::string> callees = texts(built.outgoing(c.stem + "::main"));
    std::sort(callees.begin(), callees.end());
    std::vector<std::string> expected = c.callees;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(callees, expected);
  }
  expect_same_graph(built, built_from_lists());
}

TEST_F(SymbolGraph, TextsOfDroppedRowsDoNotPileUpOverManyEdits) {
  add_file("src/a.rs", {node("a::run", "run", "src/a.rs")}, {edge("a::run", "b::f0", "src/a.rs")});
  add_file("src/b.rs", {node("b::f0", "f0", "src/b.rs")}, {edge("b::f0", "a::run", "src/b.rs")});
  auto rows = SymbolTable::read(*db_, repo_id_);
  ASSERT_TRUE(rows) << rows.error();
  size_t most = 0;
  for (int i = 1; i <= 200; ++i) {
    // Each edit renames b's function and a's call of it: every edit brings new texts.
    const std::string name = "f" + std::to_string(i) + std::string(40, 'x');
    rewrite_file(*db_, repo_id_, "src/b.rs", static_cast<char>('a' + i % 2),
                 {node("b::" + name, name, "src/b.rs")},
                 {edge("b::" + name, "a::run", "src/b.rs")});
    rewrite_file(*db_, repo_id_, "src/a.rs", static_cast<char>('a' + i % 2),
                 {node("a::run", "run", "src/a.rs")}, {edge("a::run", "b::" + name, "src/a.rs")});
    ASSERT_TRUE(rows->refresh(*db_));
    most = std::max(most, rows->text_bytes());
  }
  // The live texts are a few hundred bytes; 200 edits without compaction would keep 30 KB.
  EXPECT_LT(most, 2000u);
  expect_same_graph(rows->build(), built_from_lists());
}

}  // namespace
}  // namespace tw
