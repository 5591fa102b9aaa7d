/*
 * Checks that SymbolTable::read keeps every column the store records for each node, in the order
 * get_all_nodes returns them, and that find and in_file point into that same list. owned and
 * expect_same compare a table entry with a stored CodeNode column by column. make_node builds a
 * method node with every column set away from its default. The test then replaces the file's rows
 * under a new hash, calls refresh, and expects the table to match a fresh store read again.
 */
#include "tw/graph/symbol_table.h"

#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/testing/temp_repo.h"

#include "graph_fixture.h"
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

// The table's optional columns are views while CodeNode holds owned strings. Converting keeps an
// absent view as nullopt instead of an empty string, so a null column and an empty one stay
// distinct in the comparison.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Every column the table keeps equals the store's whole record of the node.
void expect_same(const Symbol& symbol, const CodeNode& node) {
  // This runs once per node, so each failure is labelled with the node's fqn.
  SCOPED_TRACE(node.fqn.text);
  EXPECT_EQ(symbol.id, node.id);
  EXPECT_EQ(symbol.fqn, node.fqn.text);
  EXPECT_EQ(symbol.name, node.name);
  EXPECT_EQ(symbol.file_path, node.file_path);
  EXPECT_EQ(symbol.signature, node.signature);
  EXPECT_EQ(symbol.body_hash, node.body_hash);
  EXPECT_EQ(owned(symbol.return_type), node.return_type);
  EXPECT_EQ(owned(symbol.layer), node.layer);
  ASSERT_EQ(symbol.params.size(), node.params.size());
  for (size_t i = 0; i < node.params.size(); ++i) {
    EXPECT_EQ(symbol.params[i].name, node.params[i].name);
    EXPECT_EQ(owned(symbol.params[i].type_annotation), node.params[i].type_annotation);
    EXPECT_EQ(owned(symbol.params[i].default_value), node.params[i].default_value);
  }
  EXPECT_EQ(symbol.span.start_byte, node.span.start_byte);
  EXPECT_EQ(symbol.span.end_byte, node.span.end_byte);
  EXPECT_EQ(symbol.span.start_row, node.span.start_row);
  EXPECT_EQ(symbol.span.start_col, node.span.start_col);
  EXPECT_EQ(symbol.span.end_row, node.span.end_row);
  EXPECT_EQ(symbol.span.end_col, node.span.end_col);
  EXPECT_EQ(symbol.line_count, node.line_count);
  EXPECT_EQ(symbol.complexity, node.complexity);
  // Only the presence of a docstring is kept, not its text, and an empty docstring still counts as
  // present.
  EXPECT_EQ(symbol.has_docstring, node.docstring.has_value());
  EXPECT_EQ(symbol.is_exported, node.is_exported);
  EXPECT_EQ(symbol.kind, node.kind);
  EXPECT_EQ(symbol.language, node.language);
}

// The name is the text after the last ':', so "m::zeta" gives "zeta". With no ':', rfind returns
// npos and npos + 1 wraps to 0, giving the whole fqn. Every other column is set away from its
// default, so a column the table drops or swaps shows up in expect_same.
CodeNode make_node(std::string fqn, std::vector<Parameter> params) {
  CodeNode node;
  node.fqn = FQN(fqn);
  node.name = fqn.substr(fqn.rfind(':') + 1);
  node.kind = NodeKind::Method;
  node.signature = "fn " + node.name + "()";
  node.body_hash = std::string(64, 'a');
  node.span.start_byte = 1;
  node.span.end_byte = 90;
  node.span.start_row = 2;
  node.span.start_col = 4;
  node.span.end_row = 9;
  node.span.end_col = 1;
  node.return_type = "Result<(), String>";
  node.params = std::move(params);
  node.line_count = 8;
  node.complexity = 3;
  node.layer = "core";
  node.is_exported = true;
  return node;
}

class SymbolTableTest : public graph_testing::StoredRepo {
 protected:
};

// Nodes are compared index by index with get_all_nodes, so the table must keep the store's order,
// whatever it is.
TEST_F(SymbolTableTest, HoldsWhatTheStoreHoldsOfEveryNodeInItsOrder) {
  // Parameters in every form the stored text takes: plain, with escapes, beyond ASCII, none.
  std::vector<CodeNode> nodes = {
      make_node("m::zeta", {{"a", "i32", std::nullopt}, {"b", std::nullopt, "\"x\\y\"\n"}}),
      make_node("m::alpha", {{"ünï", "Vec<ä>", "0"}}),
      make_node("m::mid", {}),
      make_node("m::Beta", {{"self", std::nullopt, std::nullopt}}),
  };
  // Two spaces and a trailing newline, which the checks below count as two words.
  nodes[0].docstring = "Two  words\n";
  // Present but empty, so has_docstring is true with zero words.
  nodes[1].docstring = "";
  nodes[2].return_type.reset();
  nodes[2].layer.reset();
  auto file = store::files::upsert_file(*db_, repo_id_, "src/m.rs", std::string(64, '0'),
                                        Language::Rust, 1, 1);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(store::nodes::insert_nodes(*db_, *file, repo_id_, nodes));
  auto stored = store::nodes::get_all_nodes(*db_, repo_id_);
  ASSERT_TRUE(stored) << stored.error();
  auto table = SymbolTable::read(*db_, repo_id_);
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->symbols().size(), stored->size());
  for (size_t i = 0; i < stored->size(); ++i) {
    expect_same(table->symbols()[i], (*stored)[i]);
    const Symbol* found = table->find((*stored)[i].fqn.text);
    ASSERT_NE(found, nullptr);
    // find must return a pointer into symbols(), not a copy of the entry.
    EXPECT_EQ(found, &table->symbols()[i]);
  }
  EXPECT_EQ(table->find("m::zeta")->docstring_words, 2u);
  EXPECT_EQ(table->find("m::alpha")->docstring_words, 0u);
  EXPECT_TRUE(table->find("m::alpha")->has_docstring);
  EXPECT_EQ(table->in_file("src/m.rs").size(), 4u);

  // A refresh after the file changed reads its rows again, with the same result.
  nodes.push_back(make_node("m::added", {{"p", "u8", std::nullopt}}));
  // A new hash, with a delete before the insert, replaces the file's rows as an index run does;
  // refresh must then pick up the added node.
  auto again = store::files::upsert_file(*db_, repo_id_, "src/m.rs", std::string(64, '1'),
                                         Language::Rust, 1, 1);
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(store::nodes::delete_nodes_for_file(*db_, *again));
  ASSERT_TRUE(store::nodes::insert_nodes(*db_, *again, repo_id_, nodes));
  ASSERT_TRUE(table->refresh(*db_));
  stored = store::nodes::get_all_nodes(*db_, repo_id_);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(table->symbols().size(), stored->size());
  for (size_t i = 0; i < stored->size(); ++i) expect_same(table->symbols()[i], (*stored)[i]);
}

}  // namespace
}  // namespace tw
