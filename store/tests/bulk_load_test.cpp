#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"

#include "store_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

using store::testing::make_edge;
using store::testing::make_node;

// One file of a load: its path, its nodes and its edges, written in that order.
struct FileRows {
  std::string path;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
};

CodeNode documented(std::string_view fqn, std::string_view name, std::string_view doc) {
  CodeNode node = make_node(fqn, name);
  node.docstring = std::string(doc);
  node.parent_fqn = "pkg";
  node.params = {{"count", "int", "1"}};
  return node;
}

// Loads with duplicate qualified names (the later row replaces the earlier one, whose full-text
// entry must not survive), duplicate edges (the first one stays) and edges outside the files.
const std::vector<std::vector<FileRows>> kLoads = {
    {},
    {{"a.ts", {make_node("a::f", "f")}, {make_edge("a::f", "b::g", "a.ts")}}},
    {{"a.ts",
      {documented("a::f", "f", "Parses the header"), make_node("a::g", "g"),
       documented("a::f", "f", "Reads the footer")},
      {make_edge("a::f", "a::g", "a.ts"), make_edge("a::f", "a::g", "a.ts"),
       make_edge("a::g", "std::vector", "a.ts", EdgeKind::Imports)}},
     {"b.ts", {}, {make_edge("a::f", "a::g", "b.ts"), make_edge("b::h", "a::f", "b.ts")}},
     {"c.ts",
      {documented("a::g", "g", "Moved here: header parser"), make_node("c::k", "k")},
      {make_edge("c::k", "a::g", "c.ts", EdgeKind::Inherits)}}},
};

// Everything a reader can see of the load, in each read's own order.
struct Seen {
  std::vector<FileEntry> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  std::vector<std::string> fts;
  std::vector<std::string> schema;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<std::string> text_rows(Database& db, std::string_view sql) {
  std::vector<std::string> rows;
  auto stmt = DatabaseTestAccess::prepare(db, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return rows;
  while (true) {
    auto more = stmt->step();
    EXPECT_TRUE(more) << more.error();
    if (!more || !*more) return rows;
    std::string row;
    for (int i = 0; i < stmt->column_count(); ++i) {
      auto value = stmt->column_optional_text(i);
      row += (value && *value ? **value : std::string("NULL")) + "|";
    }
    rows.push_back(row);
  }
}

Seen seen(Database& db, int64_t repo_id) {
  Seen s;
  s.files = store::files::get_all_files(db, repo_id).value();
  s.nodes = store::nodes::get_all_nodes(db, repo_id).value();
  s.edges = store::edges::get_all_edges(db, repo_id).value();
  for (std::string_view query : {"header", "parser", "f", "fn", "footer"}) {
    const std::vector<FtsResult> hits = store::search::fts_search(db, query, repo_id, 50).value();
    for (const FtsResult& hit : hits) {
      s.fts.push_back(fmt::format("{} {} {} {}", query, hit.fqn, hit.score, hit.file_path));
    }
    for (std::string& row :
         text_rows(db, fmt::format("SELECT rowid, bm25(nodes_fts) FROM nodes_fts "
                                   "WHERE nodes_fts MATCH '{}'",
                                   query))) {
      s.fts.push_back(std::move(row));
    }
  }
  for (std::string_view table : {"files", "nodes", "edges"}) {
    for (std::string& row : text_rows(db, fmt::format("PRAGMA index_list({})", table))) {
      s.schema.push_back(std::string(table) + " " + row);
    }
  }
  for (std::string& row : text_rows(db,
                                    "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                    "ORDER BY type, name")) {
    s.schema.push_back(std::move(row));
  }
  return s;
}

bool fts_is_consistent(Database& db) {
  return static_cast<bool>(DatabaseTestAccess::execute_batch(
      db, "INSERT INTO nodes_fts(nodes_fts, rank) VALUES('integrity-check', 1);"));
}

// Writes one file as an index run does: its row, then (when `replace`) deletes its stored nodes
// and edges, then its nodes and edges.
void write_file(Database& db, int64_t repo_id, const FileRows& file, bool replace) {
  const int64_t id = store::files::upsert_file(db, repo_id, file.path, std::string(64, '0'),
                                               Language::TypeScript, 10, 1)
                         .value();
  if (replace) {
    EXPECT_TRUE(store::nodes::delete_nodes_for_file(db, id));
    EXPECT_TRUE(store::edges::delete_edges_for_file(db, repo_id, file.path));
  }
  EXPECT_TRUE(store::nodes::insert_nodes(db, id, repo_id, file.nodes));
  EXPECT_TRUE(store::edges::insert_edges(db, repo_id, file.edges));
}

// A load after a base written row by row: files rewritten in order, then the files not in `keep`
// removed (none when empty) and the SQL in `then` run, all in one transaction.
struct Load {
  std::vector<FileRows> base;
  std::vector<FileRows> files;
  std::vector<std::string> keep;
  std::string then;
};

// Writes the load into a fresh database, with the asked load mode or row by row (`RowByRow`),
// and gives what it shows. With `text_on_the_way`, the full-text index is written after each
// file.
Seen load(const Load& l, Database::LoadMode mode, bool text_on_the_way = false) {
  testing::TempRepo dir;
  Database db = Database::open(dir.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", "/r").value();
  for (const FileRows& file : l.base) write_file(db, repo_id, file, false);
  Transaction transaction = db.transaction().value();
  if (mode != Database::LoadMode::RowByRow) {
    EXPECT_EQ(db.begin_bulk_load().value(), mode);
  }
  EXPECT_EQ(db.load_mode(), mode);
  for (const FileRows& file : l.files) {
    write_file(db, repo_id, file, !l.base.empty());
    if (text_on_the_way) {
      EXPECT_TRUE(db.index_bulk_text());
    }
  }
  if (!l.keep.empty()) {
    EXPECT_TRUE(store::files::delete_removed_files(db, repo_id, l.keep));
  }
  if (!l.then.empty()) {
    EXPECT_TRUE(DatabaseTestAccess::execute_batch(db, l.then));
  }
  EXPECT_TRUE(transaction.commit());
  EXPECT_FALSE(db.is_bulk_loading());
  EXPECT_TRUE(fts_is_consistent(db));
  return seen(db, repo_id);
}

TEST(BulkLoad, GivesTheRowsIndexesAndFullTextOfARowByRowLoad) {
  for (size_t i = 0; i < kLoads.size(); ++i) {
    SCOPED_TRACE(i);
    const Load l{{}, kLoads[i], {}, {}};
    const Seen row_by_row = load(l, Database::LoadMode::RowByRow);
    const Seen bulk = load(l, Database::LoadMode::Bulk);
    EXPECT_EQ(bulk.fts, row_by_row.fts);
    EXPECT_EQ(bulk.schema, row_by_row.schema);
    EXPECT_TRUE(bulk == row_by_row);
  }
}

// Indexed on the way, the text of a node that a later file replaces is taken out again.
TEST(BulkLoad, FullTextWrittenOnTheWayGivesTheResultOfARowByRowLoad) {
  std::vector<FileRows> replacing = kLoads.back();
  replacing.push_back({"d.ts", {documented("c::k", "k", "header taken over")}, {}});
  replacing.push_back({"e.ts", {}, {}});
  for (const std::vector<FileRows>& files : {kLoads[1], kLoads[2], replacing}) {
    SCOPED_TRACE(files.size());
    const Load l{{}, files, {}, {}};
    const Seen row_by_row = load(l, Database::LoadMode::RowByRow);
    const Seen bulk = load(l, Database::LoadMode::Bulk, true);
    EXPECT_EQ(bulk.fts, row_by_row.fts);
    EXPECT_EQ(bulk.schema, row_by_row.schema);
    EXPECT_TRUE(bulk == row_by_row);
  }
}

TEST(BulkLoad, DeferredFullTextUpdatesGiveTheResultOfRowByRowUpdates) {
  const std::vector<FileRows> base = kLoads.back();
  const std::vector<Load> loads = {
      // Nothing changes.
      {base, {}, {}, {}},
      // A file rewritten with other documentation: the highest ids are deleted and reused.
      {base,
       {{"c.ts", {documented("a::g", "g", "Footer parser moved"), make_node("c::k2", "k2")}, {}}},
       {},
       {}},
      // A stored qualified name taken over by another file, and one written and replaced within
      // the load.
      {base,
       {{"b.ts", {documented("a::f", "f", "Header now here"), make_node("b::n", "n")}, {}},
        {"d.ts", {documented("b::n", "n", "replaced again")}, {}}},
       {},
       {}},
      // Files removed (their nodes go with them) and rows updated in place.
      {base,
       {{"a.ts", {documented("a::x", "x", "only one left")}, {}}},
       {"a.ts", "b.ts"},
       "UPDATE nodes SET signature = 'fn changed()', docstring = NULL WHERE fqn = 'a::x'"},
      {base, {}, {"b.ts"}, "UPDATE nodes SET pagerank = 0.5"},
  };
  for (size_t i = 0; i < loads.size(); ++i) {
    SCOPED_TRACE(i);
    const Seen row_by_row = load(loads[i], Database::LoadMode::RowByRow);
    const Seen deferred = load(loads[i], Database::LoadMode::DeferredText);
    EXPECT_EQ(deferred.fts, row_by_row.fts);
    EXPECT_EQ(deferred.schema, row_by_row.schema);
    EXPECT_TRUE(deferred == row_by_row);
  }
}

TEST(BulkLoad, ModeFollowsTheTransactionAndTheStoredRows) {
  using Mode = Database::LoadMode;
  struct Case {
    std::string_view name;
    bool file;
    std::vector<CodeNode> nodes;
    std::vector<CodeEdge> edges;
    bool in_transaction;
    Mode mode;
  };
  const Case cases[] = {
      {"empty", false, {}, {}, true, Mode::Bulk},
      {"outside a transaction", false, {}, {}, false, Mode::RowByRow},
      {"a file", true, {}, {}, true, Mode::DeferredText},
      {"a node", true, {make_node("a::f", "f")}, {}, true, Mode::DeferredText},
      {"an edge", false, {}, {make_edge("a::f", "b::g", "a.ts")}, true, Mode::DeferredText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo dir;
    Database db = Database::open(dir.path("index.db")).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "other", "/o").value();
    if (c.file) {
      const int64_t file =
          store::files::upsert_file(db, repo_id, "a.ts", "h", Language::TypeScript, 1, 1).value();
      ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo_id, c.nodes));
    }
    ASSERT_TRUE(store::edges::insert_edges(db, repo_id, c.edges));
    const std::vector<std::string> before = text_rows(db, "SELECT * FROM sqlite_master");
    std::optional<Transaction> transaction;
    if (c.in_transaction) transaction.emplace(db.transaction().value());
    EXPECT_EQ(db.begin_bulk_load().value(), c.mode);
    EXPECT_EQ(db.load_mode(), c.mode);
    if (c.mode == Mode::RowByRow) {
      EXPECT_EQ(text_rows(db, "SELECT * FROM sqlite_master"), before);
    }
  }
}

TEST(BulkLoad, ARolledBackLoadLeavesTheSchemaAndNoRows) {
  testing::TempRepo dir;
  Database db = Database::open(dir.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", "/r").value();
  const std::vector<std::string> before = text_rows(db, "SELECT * FROM sqlite_master");
  {
    Transaction transaction = db.transaction().value();
    ASSERT_EQ(db.begin_bulk_load().value(), Database::LoadMode::Bulk);
    EXPECT_NE(text_rows(db, "SELECT * FROM sqlite_master"), before);
    const int64_t file =
        store::files::upsert_file(db, repo_id, "a.ts", "h", Language::TypeScript, 1, 1).value();
    const std::vector<CodeNode> nodes = {make_node("a::f", "f")};
    ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo_id, nodes));
  }  // dropped uncommitted
  EXPECT_FALSE(db.is_bulk_loading());
  EXPECT_EQ(text_rows(db, "SELECT * FROM sqlite_master"), before);
  EXPECT_EQ(store::nodes::node_count(db, repo_id).value(), 0);
  EXPECT_TRUE(fts_is_consistent(db));

  // The next load writes row by row through the restored trigger.
  const int64_t file =
      store::files::upsert_file(db, repo_id, "a.ts", "h", Language::TypeScript, 1, 1).value();
  const std::vector<CodeNode> nodes = {documented("a::f", "f", "header")};
  ASSERT_TRUE(store::nodes::insert_nodes(db, file, repo_id, nodes));
  EXPECT_EQ(store::search::fts_search(db, "header", repo_id, 5).value().size(), 1u);
  EXPECT_TRUE(fts_is_consistent(db));
}

}  // namespace
}  // namespace tw
