/*
 * Exercises the node and edge store functions: the parameter JSON codec, writing and reading
 * CodeNode and CodeEdge rows, the order each reader returns, defaults and warnings for unreadable
 * stored values, and the replace and duplicate rules on qualified names and edge keys. It also
 * checks the page-cache footprint of whole-index reads. Most tests use the IndexDbTest fixture
 * under the aliases Nodes and Edges. Its add_file writes a file with its nodes and optional edges,
 * and an optional last argument picks another repository. Raw SQL through DatabaseTestAccess
 * plants stored values directly, and COUNTs over nodes_fts_docsize check the full-text table row
 * by row.
 */
#include "tw/store/nodes.h"

#include "tw/core/log.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"

#include "nodes/node_rows.h"
#include "store_fixture.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace tw {
namespace {

using store::testing::IndexDbTest;
using store::testing::make_edge;
using store::testing::make_node;

using Nodes = IndexDbTest;
using Edges = IndexDbTest;

// One round-trip case: a parameter list and the exact compact JSON it must serialize to and parse
// back from.
struct ParamsCase {
  std::vector<Parameter> params;
  std::string_view json;
};

TEST(ParamsJson, WritesCompactMembersInOrderWithEscapes) {
  const ParamsCase cases[] = {
      {{}, "[]"},
      {{{"a", std::nullopt, std::nullopt}},
       R"([{"name":"a","type_annotation":null,"default_value":null}])"},
      {{{"say\"hi\"", "Map<K, V>", "\\n"}, {"b", std::nullopt, "1"}},
       R"([{"name":"say\"hi\"","type_annotation":"Map<K, V>","default_value":"\\n"},)"
       R"({"name":"b","type_annotation":null,"default_value":"1"}])"},
      {{{"\b\f\n\r\t\x01\x1f\x7f", "é→", std::nullopt}},
       "[{\"name\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\"type_annotation\":\"é→\","
       "\"default_value\":null}]"},
  };
  for (const ParamsCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = store::nodes::params_to_json(c.params);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(*json, c.json);
    // Each expected text must also parse back to the same list, so the reader accepts everything
    // the writer emits.
    EXPECT_EQ(store::nodes::params_from_json(c.json), c.params);
  }
  // The invalid byte is reported by its index: 'a' and 'b' take 0 and 1, so it is at 2, and no
  // JSON is produced.
  auto bad = store::nodes::params_to_json({{"ab\xff", std::nullopt, std::nullopt}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid UTF-8 byte at index 2: 0xFF");
}

TEST(ParamsJson, ReadsOnlyAListOfParameterObjects) {
  // Members may come in any order. Missing optionals and explicit nulls both read as nullopt, and
  // unknown members are skipped even when nested or repeated.
  const std::pair<std::string_view, std::vector<Parameter>> cases[] = {
      {" [ ] ", {}},
      {R"([{"name":"x"}])", {{"x", std::nullopt, std::nullopt}}},
      {R"([{"type_annotation":"int","name":"x","extra":{"deep":[1,{"a":2}]},"extra":3}])",
       {{"x", "int", std::nullopt}}},
      {R"([{"name":"x","type_annotation":null,"default_value":"0"}])", {{"x", std::nullopt, "0"}}},
      // Anything else gives an empty list.
      {"", {}},
      {"not json", {}},
      {R"({"name":"x"})", {}},
      {R"([{"name":"x"}] trailing)", {}},
      {R"([{"type_annotation":"int"}])", {}},
      {R"([{"name":5}])", {}},
      {R"([{"name":null}])", {}},
      {R"([{"name":"x","type_annotation":7}])", {}},
      {R"([{"name":"x","default_value":["a"]}])", {}},
      {R"([{"name":"x","name":"y"}])", {}},
      {R"([{"name":"x"},"y"])", {}},
      {R"([[{"name":"x"}]])", {}},
  };
  // A single malformed element empties the whole list. Unlike the repeated extra member, which is
  // accepted, a repeated name makes the parse fail.
  for (const auto& [json, params] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(store::nodes::params_from_json(json), params);
  }
}

TEST_F(Nodes, WriteAndReadBackEveryField) {
  // The last two arguments set the kind to Method and the start row to 3.
  CodeNode node = make_node("a::Greeter::greet", "greet", NodeKind::Method, 3);
  node.docstring = "Says hello.";
  // Each remaining field gets a non-default value, so a column dropped on write or on read would
  // show in the whole-node comparison.
  node.span.start_byte = 12;
  node.span.end_byte = 99;
  node.span.start_col = 2;
  node.span.end_row = 7;
  node.span.end_col = 1;
  node.parent_fqn = "a::Greeter";
  node.is_exported = true;
  node.return_type = "string";
  node.params = {{"name", "string", std::nullopt}, {"say\"x\"", std::nullopt, std::nullopt}};
  node.line_count = 5;
  node.complexity = 2;
  node.layer = "domain";
  const int64_t file = add_file("src/a.ts", {node});

  auto read = store::nodes::get_node_by_fqn(db(), repo_id_, "a::Greeter::greet");
  ASSERT_TRUE(read && read->has_value()) << (read ? "" : read.error().message);
  // The database assigns the id and the file row supplies file_path, so both are copied into the
  // expected node before comparing.
  node.id = (*read)->id;
  node.file_path = "src/a.ts";
  EXPECT_EQ(**read, node);
  // The three readers must return the same node.
  EXPECT_EQ(store::nodes::get_all_nodes(db(), repo_id_).value(), std::vector<CodeNode>{node});
  EXPECT_EQ(store::nodes::get_nodes_by_file_path(db(), repo_id_, "src/a.ts").value(),
            std::vector<CodeNode>{node});
  // The stored parameter text is exactly the compact JSON from params_to_json, with the quotes of
  // say"x" escaped.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes WHERE params_json = '[{\"name\":\"name\","
                   "\"type_annotation\":\"string\",\"default_value\":null},{\"name\":"
                   "\"say\\\"x\\\"\",\"type_annotation\":null,\"default_value\":null}]'"),
            1);
  // A freshly written node's pagerank column holds 0.0.
  EXPECT_EQ(scalar("SELECT pagerank = 0.0 FROM nodes"), 1);
  EXPECT_GT(file, 0);
}

TEST_F(Nodes, EmptyNullAndBrokenParameterTextsReadAsEmptyListsSilently) {
  add_file("a.ts", {make_node("a::f", "f"), make_node("a::g", "g"), make_node("a::h", "h")});
  // make_node's empty parameter list is stored as '[]' for all three nodes.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes WHERE params_json = '[]'"), 3);
  // g then gets NULL and h gets malformed JSON. All three must read back as an empty list with no
  // log line, unlike the warning logged when a write fails.
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(), "UPDATE nodes SET params_json = NULL WHERE name = 'g'"));
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(), "UPDATE nodes SET params_json = '{oops' WHERE name = 'h'"));
  log::ScopedCapture capture;
  auto nodes = store::nodes::get_all_nodes(db(), repo_id_);
  ASSERT_TRUE(nodes);
  for (const CodeNode& node : *nodes) EXPECT_TRUE(node.params.empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(Nodes, UnserializableParametersAreStoredAsNullWithAWarning) {
  CodeNode node = make_node("a::f", "f");
  // 0xC3 starts a two-byte UTF-8 sequence, but the string ends there, so serialization fails at
  // index 1.
  node.params = {{"x\xc3", std::nullopt, std::nullopt}};
  log::ScopedCapture capture;
  add_file("a.ts", {node});
  // The node is still written. The failure is logged with the fqn and the error, and its
  // params_json is NULL.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{" WARN tarn_wick_store::nodes: Failed to serialize node "
                                     "parameters fqn=a::f error=invalid UTF-8 byte at index 1: "
                                     "0xC3"});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes WHERE params_json IS NULL"), 1);
}

TEST_F(Nodes, TheLaterOfTwoEqualQualifiedNamesWins) {
  CodeNode first = make_node("a::f", "f");
  CodeNode second = make_node("a::f", "f");
  second.signature = "fn f(x)";
  // Two nodes with one fqn in a single write leave one row, which holds the second node's
  // signature.
  add_file("a.ts", {first, second});
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 1);
  EXPECT_EQ(store::nodes::get_node_by_fqn(db(), repo_id_, "a::f").value()->signature, "fn f(x)");
}

TEST_F(Nodes, AQualifiedNameWrittenByAnotherFileMovesThere) {
  add_file("a.ts", {make_node("shared::f", "f"), make_node("a::g", "g")});
  // Writing shared::f from b.ts moves its row away from a.ts, leaving a.ts only a::g while both
  // file rows remain.
  add_file("b.ts", {make_node("shared::f", "f")});
  auto a = store::nodes::get_nodes_by_file_path(db(), repo_id_, "a.ts").value();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].fqn.text, "a::g");
  EXPECT_EQ(store::nodes::get_nodes_by_file_path(db(), repo_id_, "b.ts").value().size(), 1u);
}

// After replacements through the (repo_id, fqn) conflict, the full-text table still holds exactly
// one entry per node row, with the row's own texts.
TEST_F(Nodes, RegressionReplacedNodeLeavesNoStaleFullTextEntry) {
  // Each run rewrites shared::render from a.ts and then from b.ts with new signature and docstring
  // texts, so the row is replaced six times in all. Each run also writes a new a::onlyN node.
  for (int run = 0; run < 3; ++run) {
    CodeNode node = make_node("shared::render", "render");
    node.signature = "fn render(v" + std::to_string(run) + ")";
    node.docstring = "version " + std::to_string(run);
    add_file("a.ts", {node, make_node("a::only" + std::to_string(run), "only")});
    add_file("b.ts", {node});
  }
  // Exactly one full-text row must exist per node row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes_fts_docsize"),
            store::nodes::node_count(db(), repo_id_).value());
  // With rank 1, FTS5's integrity-check also compares the index with its content table, so a stale
  // entry makes this insert fail.
  EXPECT_TRUE(DatabaseTestAccess::execute(
      db(), "INSERT INTO nodes_fts(nodes_fts, rank) VALUES ('integrity-check', 1)"))
      << "full-text index out of step with nodes";
  // "v0" occurs only in the first run's texts, so it must find nothing. "v2" comes from the last
  // run and matches one row, owned by b.ts, the last writer.
  auto hits = store::search::fts_search(db(), "v0", repo_id_, 10);
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  hits = store::search::fts_search(db(), "v2", repo_id_, 10);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].file_path, "b.ts");
}

TEST_F(Nodes, UnknownKindAndLanguageReadAsDefaultsWithWarnings) {
  add_file("a.ts", {make_node("a::f", "f")});
  // Neither 'klass' nor 'cobol' is a known text. The node's language is read from its file's row,
  // so changing files.language reaches the node.
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "UPDATE nodes SET kind = 'klass'"));
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "UPDATE files SET language = 'cobol'"));
  log::ScopedCapture capture;
  auto node = store::nodes::get_node_by_fqn(db(), repo_id_, "a::f");
  ASSERT_TRUE(node && node->has_value());
  EXPECT_EQ((*node)->kind, NodeKind::Function);
  EXPECT_EQ((*node)->language, Language::TypeScript);
  // Two warnings appear in reading order, kind first and then language.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                " WARN tarn_wick_store::nodes: Unknown node kind in DB, defaulting to Function "
                "kind=klass",
                " WARN tarn_wick_store::nodes: Unknown language in DB, defaulting to TypeScript "
                "lang=cobol"}));
}

TEST_F(Nodes, PositionsReadBackAsTheirLow32Bits) {
  add_file("a.ts", {make_node("a::f", "f")});
  // 4294967296 + 7 is 4294967303, whose low 32 bits are 7; -1 taken as 32 bits is 4294967295.
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(), "UPDATE nodes SET start_byte = 4294967296 + 7, end_row = -1"));
  auto node = store::nodes::get_node_by_fqn(db(), repo_id_, "a::f").value();
  EXPECT_EQ(node->span.start_byte, 7u);
  EXPECT_EQ(node->span.end_row, 4294967295u);
}

TEST_F(Nodes, MigratedColumnsWithUnreadableValuesGiveDefaults) {
  add_file("a.ts", {make_node("a::f", "f")});
  // Text in line_count, a real 1.5 in complexity and a blob in layer make these columns fall back
  // to 0, 0 and nullopt instead of failing the row.
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(), "UPDATE nodes SET line_count = 'x', complexity = 1.5, layer = x'01'"));
  auto node = store::nodes::get_node_by_fqn(db(), repo_id_, "a::f");
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ((*node)->line_count, 0u);
  EXPECT_EQ((*node)->complexity, 0u);
  EXPECT_EQ((*node)->layer, std::nullopt);
  // Any other column that cannot be read fails the row.
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "UPDATE nodes SET start_byte = 'x'"));
  auto nodes = store::nodes::get_all_nodes(db(), repo_id_);
  ASSERT_FALSE(nodes);
  // start_byte sits at select-list index 7, and one bad value there fails the whole list with this
  // message.
  EXPECT_EQ(nodes.error().message, "Invalid column type Text at index: 7, name: start_byte");
}

TEST_F(Nodes, NodeOfAMissingFileFailsOnTheForeignKey) {
  // File id 777 has no row in files, so the foreign key rejects the node. The arguments are the
  // file id first and the repository id second.
  auto written =
      store::nodes::insert_nodes(db(), 777, repo_id_, std::vector<CodeNode>{make_node("x", "x")});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "FOREIGN KEY constraint failed");
}

TEST_F(Nodes, DeleteNodesForFileRemovesThemWithTheirFullTextEntries) {
  const int64_t a = add_file("a.ts", {make_node("a::f", "f"), make_node("a::g", "g")});
  add_file("b.ts", {make_node("b::f", "f")});
  // Deleting by a.ts's file id removes a::f and a::g together with their full-text rows, while
  // b.ts's node stays.
  ASSERT_TRUE(store::nodes::delete_nodes_for_file(db(), a));
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes_fts_docsize"), 1);
}

TEST_F(Nodes, NodesOfAFileComeByStartRow) {
  // Nodes are written with start rows 9, 1 and 4, so they come back as a, b, c.
  add_file("a.ts", {make_node("a::c", "c", NodeKind::Function, 9),
                    make_node("a::a", "a", NodeKind::Function, 1),
                    make_node("a::b", "b", NodeKind::Function, 4)});
  std::vector<std::string> names;
  const std::vector<CodeNode> nodes =
      store::nodes::get_nodes_by_file_path(db(), repo_id_, "a.ts").value();
  for (const CodeNode& n : nodes) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // The path match is case-sensitive, so "A.ts" finds nothing.
  EXPECT_TRUE(store::nodes::get_nodes_by_file_path(db(), repo_id_, "A.ts").value().empty());
}

TEST_F(Nodes, GetAllNodesComesInQualifiedNameOrder) {
  // Nodes come back sorted by fqn text across both files, regardless of file or writing order.
  add_file("a.ts", {make_node("m::x", "x"), make_node("b::y", "y")});
  add_file("b.ts", {make_node("a::z", "z"), make_node("z::w", "w")});
  std::vector<std::string> fqns;
  const std::vector<CodeNode> nodes = store::nodes::get_all_nodes(db(), repo_id_).value();
  for (const CodeNode& n : nodes) fqns.push_back(n.fqn.text);
  EXPECT_EQ(fqns, (std::vector<std::string>{"a::z", "b::y", "m::x", "z::w"}));
}

TEST_F(Nodes, SearchByKindMatchesPrefixesWithoutCaseOrderedByBytes) {
  add_file(
      "a.ts",
      {make_node("a::parse", "parse"), make_node("a::Parser", "Parser", NodeKind::Class),
       make_node("a::parse_args", "parse_args", NodeKind::Method), make_node("a::sparse", "sparse"),
       make_node("a::p_x", "p_x"), make_node("a::pct", "100%")});
  const auto names = [](const std::vector<CodeNode>& nodes) {
    std::vector<std::string> out;
    for (const CodeNode& n : nodes) out.push_back(n.name);
    return out;
  };
  // "par" matches parse, Parser and parse_args but not sparse, since only the start of the name
  // counts. Parser comes first because 'P' (0x50) is below 'p' (0x70), and parse precedes
  // parse_args as its prefix.
  EXPECT_EQ(
      names(store::nodes::search_nodes_by_kind(db(), repo_id_, "par", std::nullopt, 10).value()),
      (std::vector<std::string>{"Parser", "parse", "parse_args"}));
  // A limit of 2 cuts the already ordered list after Parser and parse.
  EXPECT_EQ(
      names(store::nodes::search_nodes_by_kind(db(), repo_id_, "par", std::nullopt, 2).value()),
      (std::vector<std::string>{"Parser", "parse"}));
  // The kind filter is passed as the text "method", and the upper-case prefix still matches.
  EXPECT_EQ(names(store::nodes::search_nodes_by_kind(db(), repo_id_, "PAR", "method", 10).value()),
            (std::vector<std::string>{"parse_args"}));
  // "%" and "_" in the prefix are literal characters.
  EXPECT_EQ(
      names(store::nodes::search_nodes_by_kind(db(), repo_id_, "p_", std::nullopt, 10).value()),
      (std::vector<std::string>{"p_x"}));
  // As LIKE wildcards, "_" would match every name and "p_" would also match parse, Parser and pct.
  // Taken literally, "_" matches nothing because no name starts with an underscore.
  EXPECT_TRUE(
      store::nodes::search_nodes_by_kind(db(), repo_id_, "_", std::nullopt, 10).value().empty());
  // "100%" matches only itself, and "%" matches nothing because no name starts with a percent
  // sign.
  EXPECT_EQ(
      names(store::nodes::search_nodes_by_kind(db(), repo_id_, "100%", std::nullopt, 10).value()),
      (std::vector<std::string>{"100%"}));
  EXPECT_TRUE(
      store::nodes::search_nodes_by_kind(db(), repo_id_, "%", std::nullopt, 10).value().empty());
}

TEST_F(Nodes, NodeSymbolsOfOneNameComeInWritingOrder) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  // b.ts writes z, a and C::a; the other repository writes x::a; a.ts writes a, m and A.
  add_file("b.ts", {make_node("b::z", "z"), make_node("b::a", "a"), make_node("b::C::a", "a")});
  add_file("x.ts", {make_node("x::a", "a")}, {}, other);
  add_file("a.ts", {make_node("a::a", "a"), make_node("a::m", "m"), make_node("a::A", "A")});
  // Symbols named "a" come in writing order, so b.ts's two come before a.ts's, not sorted by path.
  // The other repository's x::a and the capital A stay out, and the fourth field is nullopt for
  // these nodes.
  EXPECT_EQ(
      store::nodes::get_node_symbols(db(), repo_id_, "a").value(),
      (std::vector<store::nodes::NodeSymbol>{{"b.ts", "a", "b::a", std::nullopt, "function"},
                                             {"b.ts", "a", "b::C::a", std::nullopt, "function"},
                                             {"a.ts", "a", "a::a", std::nullopt, "function"}}));
  EXPECT_EQ(
      store::nodes::get_node_symbols(db(), other, "a").value(),
      (std::vector<store::nodes::NodeSymbol>{{"x.ts", "a", "x::a", std::nullopt, "function"}}));
  // No match gives an empty list, not an error.
  EXPECT_TRUE(store::nodes::get_node_symbols(db(), repo_id_, "q").value().empty());
}

TEST_F(Edges, WriteAndReadBackWithAndWithoutSpans) {
  CodeEdge with_span = make_edge("a::f", "a::g", "a.ts", EdgeKind::Imports);
  // The six position values are all distinct, so two swapped columns would show.
  with_span.span = Span{1, 2, 3, 4, 5, 6};
  const CodeEdge without = make_edge("a::f", "a::h", "a.ts", EdgeKind::Inherits);
  ASSERT_TRUE(
      store::edges::insert_edges(db(), repo_id_, std::vector<CodeEdge>{with_span, without}));
  // Both edges read back equal, kind included.
  EXPECT_EQ(store::edges::get_all_edges(db(), repo_id_).value(),
            (std::vector<CodeEdge>{with_span, without}));
  // The span-less edge stores all six position columns as NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM edges WHERE start_byte IS NULL AND end_byte IS NULL AND "
                   "start_row IS NULL AND start_col IS NULL AND end_row IS NULL AND "
                   "end_col IS NULL"),
            1);
}

TEST_F(Edges, DuplicateEdgeKeepsTheFirstFileAndPositions) {
  CodeEdge first = make_edge("a::f", "g", "a.ts");
  first.span = Span{1, 2, 0, 1, 0, 2};
  CodeEdge again = make_edge("a::f", "g", "b.ts");
  again.span = Span{7, 8, 9, 9, 9, 9};
  // The writes are first, then again (same endpoints and kind, another file and span), then first
  // again. One row remains, holding first's file and span, so later duplicates are dropped rather
  // than overwriting it.
  ASSERT_TRUE(
      store::edges::insert_edges(db(), repo_id_, std::vector<CodeEdge>{first, again, first}));
  EXPECT_EQ(store::edges::get_all_edges(db(), repo_id_).value(), std::vector<CodeEdge>{first});
  EXPECT_EQ(store::edges::edge_count(db(), repo_id_).value(), 1);
}

TEST_F(Edges, SpanNeedsBothByteOffsetsAndMissingRowsReadAsZero) {
  // Row b has both byte offsets and end_row 2, with the other positions absent; row c has no
  // end_byte.
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(),
      "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind, file_path, start_byte, end_byte, "
      "end_row) VALUES (?1, 'a', 'b', 'calls', 'x.ts', 5, 6, 2), "
      "(?1, 'a', 'c', 'calls', 'x.ts', 5, NULL, 2)",
      {repo_id_}));
  auto edges = store::edges::get_all_edges(db(), repo_id_);
  ASSERT_TRUE(edges) << edges.error();
  ASSERT_EQ(edges->size(), 2u);
  // The offsets are kept, the missing start_row, start_col and end_col read as 0, and end_row 2
  // lands in the fifth slot, matching the column order of the NULL check above.
  EXPECT_EQ((*edges)[0].span, (Span{5, 6, 0, 0, 2, 0}));
  // Without end_byte there is no span at all, even though start_byte is set.
  EXPECT_EQ((*edges)[1].span, std::nullopt);
}

TEST_F(Edges, NullFilePathFailsTheWholeList) {
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_,
                                         std::vector<CodeEdge>{make_edge("a", "b", "a.ts")}));
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(),
      "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind) VALUES (?1, 'x', 'y', 'calls')",
      {repo_id_}));
  auto edges = store::edges::get_all_edges(db(), repo_id_);
  ASSERT_FALSE(edges);
  // A NULL file_path fails the whole list, reported at select-list index 3; distinct_edge_paths
  // and edge_path below treat such a row differently.
  EXPECT_EQ(edges.error().message, "Invalid column type Null at index: 3, name: file_path");
}

TEST_F(Edges, UnknownKindReadsAsCallsWithAWarning) {
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_,
                                         std::vector<CodeEdge>{make_edge("a", "b", "a.ts")}));
  // 'call' is not a known kind text; the stored text for Calls is 'calls'.
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "UPDATE edges SET kind = 'call'"));
  log::ScopedCapture capture;
  EXPECT_EQ(store::edges::get_all_edges(db(), repo_id_).value()[0].kind, EdgeKind::Calls);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{" WARN tarn_wick_store::edges: Unknown edge kind in DB, "
                                     "defaulting to Calls kind=call"});
}

TEST_F(Edges, GetAllEdgesComesBySourceTargetAndKind) {
  // Edges are written out of order and read back by source, then target, then kind text, so for
  // a>b "calls" comes before "imports".
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_,
                                         std::vector<CodeEdge>{
                                             make_edge("b", "a", "x.ts"),
                                             make_edge("a", "z", "x.ts"),
                                             make_edge("a", "b", "x.ts", EdgeKind::Imports),
                                             make_edge("a", "b", "x.ts", EdgeKind::Calls),
                                         }));
  std::vector<std::string> keys;
  const std::vector<CodeEdge> edges = store::edges::get_all_edges(db(), repo_id_).value();
  for (const CodeEdge& e : edges) {
    keys.push_back(e.source.text + ">" + e.target.text + ":" + std::string(to_string(e.kind)));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a>b:calls", "a>b:imports", "a>z:calls", "b>a:calls"}));
}

TEST_F(Edges, DeleteEdgesForFileTakesOnlyThatPathOfThisRepository) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  ASSERT_TRUE(store::edges::insert_edges(
      db(), repo_id_,
      std::vector<CodeEdge>{make_edge("a", "b", "a.ts"), make_edge("c", "d", "b.ts")}));
  ASSERT_TRUE(
      store::edges::insert_edges(db(), other, std::vector<CodeEdge>{make_edge("a", "b", "a.ts")}));
  // Only this repository's a.ts edge goes; its b.ts edge and the other repository's a.ts edge
  // remain.
  ASSERT_TRUE(store::edges::delete_edges_for_file(db(), repo_id_, "a.ts"));
  EXPECT_EQ(store::edges::edge_count(db(), repo_id_).value(), 1);
  EXPECT_EQ(store::edges::edge_count(db(), other).value(), 1);
}

// The counts subtract the rows of the repositories below and above the one asked for.
TEST_F(Nodes, CountsTakeOnlyTheRowsOfTheRepository) {
  // The three repositories get 2/1, 3/2 and 1/3 node/edge rows. The id after last and id 0 own
  // nothing and must count 0.
  const int64_t middle = store::repos::upsert_repo(db(), "middle", "/m").value();
  const int64_t last = store::repos::upsert_repo(db(), "last", "/l").value();
  add_file("a.ts", {make_node("a::f", "f"), make_node("a::g", "g")}, {make_edge("f", "g", "a.ts")});
  add_file("b.ts", {make_node("b::f", "f"), make_node("b::g", "g"), make_node("b::h", "h")},
           {make_edge("f", "g", "b.ts"), make_edge("g", "h", "b.ts")}, middle);
  add_file("c.ts", {make_node("c::f", "f")},
           {make_edge("f", "g", "c.ts"), make_edge("f", "h", "c.ts"), make_edge("h", "f", "c.ts")},
           last);
  struct Case {
    int64_t repo_id;
    int64_t nodes;
    int64_t edges;
  };
  for (const Case& c : {Case{repo_id_, 2, 1}, Case{middle, 3, 2}, Case{last, 1, 3},
                        Case{last + 1, 0, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.repo_id);
    EXPECT_EQ(store::nodes::node_count(db(), c.repo_id).value(), c.nodes);
    EXPECT_EQ(store::edges::edge_count(db(), c.repo_id).value(), c.edges);
  }
}

TEST_F(Edges, DistinctPathsOfEveryRepositoryInByteOrderWithoutNulls) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  struct Case {
    std::vector<std::pair<int64_t, std::string>> edges;  // repository 0: the fixture's
    std::vector<std::string> paths;
  };
  // Byte order puts "" before "B.ts" before "a.ts". Paths of the other repository are included,
  // and a path shared by both repositories appears once.
  const Case cases[] = {
      {{}, {}},
      {{{0, "b.ts"}, {0, "a.ts"}, {0, "b.ts"}}, {"a.ts", "b.ts"}},
      {{{0, ""}, {0, "a.ts"}, {0, "B.ts"}}, {"", "B.ts", "a.ts"}},
      {{{0, "x/y.ts"}, {other, "x/y.ts"}, {other, "/abs/z.ts"}}, {"/abs/z.ts", "x/y.ts"}},
  };
  for (const Case& c : cases) {
    // Each case starts with no edges in any repository.
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(db(), "DELETE FROM edges"));
    // serial gives every edge a new target, so repeated paths are not dropped as duplicate edges
    // with the same source, target and kind.
    int serial = 0;
    for (const auto& [repo, path] : c.edges) {
      const std::vector<CodeEdge> edge = {make_edge("s", "t" + std::to_string(++serial), path)};
      // Repository 0 in a case stands for repo_id_.
      ASSERT_TRUE(store::edges::insert_edges(db(), repo == 0 ? repo_id_ : repo, edge));
    }
    // One pathless edge per case, which must never appear in the list.
    ASSERT_TRUE(
        DatabaseTestAccess::execute(db(),
                                    "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind) "
                                    "VALUES (?1, 'n', 'n', 'calls')",
                                    {repo_id_}));  // no path
    // Outside a transaction through a private connection, inside it through this one, which
    // also sees its own uncommitted edges.
    EXPECT_EQ(store::edges::distinct_edge_paths(db()).value(), c.paths);
    ASSERT_TRUE(db().begin());
    EXPECT_EQ(store::edges::distinct_edge_paths(db()).value(), c.paths);
    // "~new.ts" sorts last because '~' (0x7E) is above every letter, digit and '/'. Until the
    // rollback, only this connection sees it.
    ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_,
                                           std::vector<CodeEdge>{make_edge("u", "v", "~new.ts")}));
    std::vector<std::string> with_new = c.paths;
    with_new.push_back("~new.ts");
    EXPECT_EQ(store::edges::distinct_edge_paths(db()).value(), with_new);
    // The rollback discards the new edge before the next case.
    ASSERT_TRUE(db().rollback());
  }
}

// The files whose calls name a symbol: its exact name, everything below it ("a::f::x") and the
// calls on a receiver of that name ("w.join"), not a longer name that starts alike ("a::fg",
// "a::f:x", "wx.join").
TEST_F(Edges, PathsByTargetTakeTheNameAndWhatLiesBelowIt) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  ASSERT_TRUE(store::edges::insert_edges(
      db(), repo_id_,
      std::vector<CodeEdge>{make_edge("s1", "a::f", "one.ts"), make_edge("s2", "a::f::x", "two.ts"),
                            make_edge("s3", "a::fg", "three.ts"),
                            make_edge("s4", "a::f:x", "four.ts"),
                            make_edge("s5", "a::f;", "five.ts"), make_edge("s6", "a::f", "one.ts"),
                            make_edge("s7", "f", "six.ts"), make_edge("s8", "w.join", "seven.py"),
                            make_edge("s9", "wx.join", "eight.py")}));
  ASSERT_TRUE(store::edges::insert_edges(db(), other,
                                         std::vector<CodeEdge>{make_edge("s", "a::f", "x.ts")}));
  struct Case {
    std::string_view target;
    std::vector<std::string> paths;
  };
  // For "a::f", one.ts appears once although two edges point there. For "a", every a:: target
  // counts, including a::fg and a::f:x, which are not below "a::f". "f" takes only the bare f.
  // Results are distinct and in byte order, and the other repository's x.ts never appears.
  const Case cases[] = {
      {"a::f", {"one.ts", "two.ts"}},
      {"a::f::x", {"two.ts"}},
      {"f", {"six.ts"}},
      {"a", {"five.ts", "four.ts", "one.ts", "three.ts", "two.ts"}},
      {"a::g", {}},
      {"w", {"seven.py"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(store::edges::edge_paths_by_target(db(), repo_id_, c.target).value(), c.paths);
  }
}

// A file's edges in writing order, and the one path an edge is stored under (its kind counts).
TEST_F(Edges, EdgesOfAFileAndThePathOfOneEdge) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  // The second edge repeats the first's source, target and kind, so it is dropped and a/m.ts never
  // gets a row.
  ASSERT_TRUE(store::edges::insert_edges(
      db(), repo_id_,
      std::vector<CodeEdge>{make_edge("m::__top_level__", "m::fa", "b/m.ts"),
                            make_edge("m::__top_level__", "m::fa", "a/m.ts"),
                            make_edge("m::fb", "m::fa", "b/m.ts"),
                            make_edge("m::fb", "m::x", "b/m.ts")}));
  ASSERT_TRUE(store::edges::insert_edges(
      db(), other, std::vector<CodeEdge>{make_edge("o::f", "o::g", "b/m.ts")}));
  // A pathless edge of this repository.
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(),
                                  "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind) "
                                  "VALUES (?1, 'n', 'n', 'calls')",
                                  {repo_id_}));
  const std::vector<CodeEdge> edges =
      store::edges::get_edges_by_file_path(db(), repo_id_, "b/m.ts").value();
  std::vector<std::string> rows;
  for (const CodeEdge& e : edges) {
    rows.push_back(e.source.text + " -> " + e.target.text + " " + e.file_path);
  }
  // b/m.ts edges come in writing order, without the other repository's edge on the same path.
  EXPECT_EQ(rows, (std::vector<std::string>{"m::__top_level__ -> m::fa b/m.ts",
                                            "m::fb -> m::fa b/m.ts", "m::fb -> m::x b/m.ts"}));
  EXPECT_EQ(store::edges::get_edges_by_file_path(db(), repo_id_, "a/m.ts").value().size(), 0u);

  struct Case {
    CodeEdge edge;
    std::optional<std::string> path;
  };
  // edge_path looks up by source, target and kind and ignores the path given. The a/m.ts edge
  // answers b/m.ts; the same endpoints with Imports answer nothing; the other repository's edge
  // answers nothing; and the pathless row answers an empty string rather than nothing.
  const Case cases[] = {
      {make_edge("m::__top_level__", "m::fa", "a/m.ts"), "b/m.ts"},
      {make_edge("m::fb", "m::x", ""), "b/m.ts"},
      {make_edge("m::fb", "m::x", "", EdgeKind::Imports), std::nullopt},
      {make_edge("o::f", "o::g", ""), std::nullopt},
      {make_edge("n", "n", ""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge.source.text + " -> " + c.edge.target.text);
    EXPECT_EQ(store::edges::edge_path(db(), repo_id_, c.edge).value(), c.path);
  }
}

// Bytes of this connection's page cache in use.
int cache_used(Database& db) {
  // SQLITE_DBSTATUS_CACHE_USED gives the heap bytes held by the connection's page caches. The
  // high-water value is ignored, and the reset flag 0 leaves it as it is.
  int used = 0;
  int highest = 0;
  sqlite3_db_status(DatabaseTestAccess::connection(db), SQLITE_DBSTATUS_CACHE_USED, &used, &highest,
                    0);
  return used;
}

TEST_F(Edges, WholeIndexReadsOutsideATransactionLeaveThisPageCacheAsItWas) {
  // Without the map every page read goes through the page cache, as the pages past the mapped
  // part of a large file do.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(db(), "PRAGMA mmap_size = 0;"));
  std::vector<CodeEdge> edges;
  // The 4000 edges each have their own path, so a full read touches far more than 64 KiB of pages.
  for (int i = 0; i < 4000; ++i) {
    edges.push_back(
        make_edge("s" + std::to_string(i), "t", "dir/file" + std::to_string(i) + ".ts"));
  }
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_, edges));
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"distinct edge paths",
       [&] { ASSERT_EQ(store::edges::distinct_edge_paths(db()).value().size(), 4000u); }},
      {"edge count", [&] { ASSERT_EQ(store::edges::edge_count(db(), repo_id_).value(), 4000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Releasing the connection's memory first shrinks its cache, so the baseline is low.
    sqlite3_db_release_memory(DatabaseTestAccess::connection(db()));
    const int before = cache_used(db());
    c.read();
    // Outside a transaction, the read must grow this connection's cache by less than 64 KiB.
    EXPECT_LT(cache_used(db()), before + 64 * 1024);
    // Inside a transaction the same reads fill it: the measure would see them.
    ASSERT_TRUE(db().begin());
    c.read();
    EXPECT_GT(cache_used(db()), before + 64 * 1024);
    ASSERT_TRUE(db().rollback());
  }
}

TEST_F(Edges, WholeIndexCountsOfAReadOnlyIndexLeaveItsPageCacheAsItWas) {
  std::vector<CodeEdge> edges;
  for (int i = 0; i < 4000; ++i) {
    edges.push_back(
        make_edge("s" + std::to_string(i), "t", "dir/file" + std::to_string(i) + ".ts"));
  }
  // The edges are committed through the fixture's connection before a second connection opens the
  // same file.
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_, edges));
  // A read command's open: the file read as it stands, with the page cache of every open.
  auto reading = Database::open_existing(db_path());
  ASSERT_TRUE(reading) << reading.error();
  // The cache of the newly opened connection is shrunk so the baseline is low.
  sqlite3_db_release_memory(DatabaseTestAccess::connection(*reading));
  const int before = cache_used(*reading);
  ASSERT_EQ(store::edges::edge_count(*reading, repo_id_).value(), 4000);
  // edge_count through the read-only connection grows its cache by less than 64 KiB.
  EXPECT_LT(cache_used(*reading), before + 64 * 1024);
  // The same pass on the connection itself fills it: the measure would see it.
  auto count =
      DatabaseTestAccess::prepare(*reading, "SELECT COUNT(*) FROM edges WHERE repo_id > 0");
  ASSERT_TRUE(count);
  ASSERT_TRUE(count->step().value());
  // The raw COUNT over every repository on the same connection must push the cache past the 64 KiB
  // margin, showing the measure can see such reads.
  EXPECT_GT(cache_used(*reading), before + 64 * 1024);
}

}  // namespace
}  // namespace tw
