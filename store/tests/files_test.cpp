/*
 * Exercises the store::files functions against a database set up by the IndexDbTest fixture, which
 * supplies db(), repo_id_, add_file and a scalar COUNT helper. Each test writes rows through the
 * store functions or through DatabaseTestAccess raw SQL, then reads them back with the store
 * readers or a COUNT query. Raw SQL plants values such as unknown enum texts, wrong column types
 * and edges without a path. The file tests check how upserts keep a row's id and language, how
 * deletes reach nodes, edges and full-text rows, and how edge paths are rewritten and looked up.
 */
#include "tw/store/files.h"

#include "tw/core/log.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/nodes.h"
#include "tw/store/test_access.h"

#include "store_fixture.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using store::testing::IndexDbTest;
using store::testing::make_edge;
using store::testing::make_node;

using Files = IndexDbTest;

TEST_F(Files, UpsertFileUpdatesHashSizeAndLinesButKeepsIdAndLanguage) {
  const int64_t id =
      store::files::upsert_file(db(), repo_id_, "src/a.ts", "h1", Language::TypeScript, 100, 10)
          .value();
  // Pushing indexed_at into the past lets the final COUNT show that the second upsert refreshed
  // it.
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(), "UPDATE files SET indexed_at = '2000-01-01 00:00:00'"));
  // The second write of the same path changes the hash, size and line count. The size 5000000000
  // is above 2^32, so the column must keep 64 bits. Python is passed, but the read-back expects
  // TypeScript, so an existing row keeps its language.
  const int64_t again = store::files::upsert_file(db(), repo_id_, "src/a.ts", "h2",
                                                  Language::Python, 5000000000ULL, 20)
                            .value();
  EXPECT_EQ(id, again);
  auto file = store::files::get_file(db(), repo_id_, "src/a.ts");
  // The read either failed, in which case its message is printed, or found no row; both stop the
  // test.
  ASSERT_TRUE(file && file->has_value()) << (file ? "" : file.error().message);
  EXPECT_EQ(**file,
            (FileEntry{id, repo_id_, "src/a.ts", "h2", Language::TypeScript, 5000000000ULL, 20}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM files WHERE indexed_at > '2000-01-01 00:00:00'"), 1);
}

TEST_F(Files, UpsertFileForAnUnknownRepositoryFailsOnTheForeignKey) {
  // Repository id 424242 has no row, so SQLite's foreign key check rejects the insert, and its
  // message comes back unchanged as the error.
  auto file = store::files::upsert_file(db(), 424242, "a.ts", "h", Language::Go, 1, 1);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "FOREIGN KEY constraint failed");
}

TEST_F(Files, InvalidUtf8InAPathIsStoredWithReplacementCharacters) {
  // The write succeeds even though the path holds a byte that is invalid in UTF-8. On read-back
  // that byte is replaced, so the stored path no longer equals the bytes given.
  ASSERT_TRUE(
      store::files::upsert_file(db(), repo_id_, "bad\xff.ts", "h", Language::TypeScript, 1, 1));
  auto files = store::files::get_all_files(db(), repo_id_);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].path, "bad\xEF\xBF\xBD.ts");
}

TEST_F(Files, GetFileOfAnUnknownPathIsNone) {
  // A missing row is a success holding an empty optional, not an error.
  auto file = store::files::get_file(db(), repo_id_, "nope.ts");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->has_value());
}

TEST_F(Files, UnknownLanguageReadsAsTypeScriptWithOneWarning) {
  add_file("a.cbl", {});
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "UPDATE files SET language = 'cobol'"));
  // Only lines logged while the capture is alive are collected, so the expected list holds just
  // the read's warning.
  log::ScopedCapture capture;
  auto file = store::files::get_file(db(), repo_id_, "a.cbl");
  ASSERT_TRUE(file && file->has_value());
  EXPECT_EQ((*file)->language, Language::TypeScript);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{" WARN tarn_wick_store::files: Unknown language in DB, "
                                     "defaulting to TypeScript lang=cobol"});
}

TEST_F(Files, UnreadableColumnFailsTheWholeList) {
  add_file("a.ts", {});
  add_file("b.ts", {});
  // Text in an integer column of the second row fails the whole read with InvalidColumnType
  // instead of skipping that row.
  ASSERT_TRUE(
      DatabaseTestAccess::execute(db(), "UPDATE files SET byte_size = 'big' WHERE path = 'b.ts'"));
  auto files = store::files::get_all_files(db(), repo_id_);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().kind, DbErrorKind::InvalidColumnType);
}

TEST_F(Files, GetAllFilesComesInIdOrder) {
  add_file("z.ts", {});
  add_file("a.ts", {});
  add_file("m.ts", {});
  auto files = store::files::get_all_files(db(), repo_id_);
  ASSERT_TRUE(files);
  std::vector<std::string> paths;
  for (const FileEntry& f : *files) paths.push_back(f.path);
  // The insertion order z, a, m comes back unchanged, so rows come by id and not by path.
  EXPECT_EQ(paths, (std::vector<std::string>{"z.ts", "a.ts", "m.ts"}));
}

TEST_F(Files, DeleteRemovedFilesWithAnEmptyListDeletesEverything) {
  // One file with one node and one edge, followed by an edge inserted with no file_path.
  add_file("a.ts", {make_node("a::f", "f")}, {make_edge("a::f", "g", "a.ts")});
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(),
      "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind) VALUES (?1, 'x', 'y', 'calls')",
      {repo_id_}));
  // An empty keep-list removes the single file row and reports 1. Afterwards nodes, full-text rows
  // and every edge, including the pathless one, are gone.
  EXPECT_EQ(store::files::delete_removed_files(db(), repo_id_, {}).value(), 1u);
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 0);
  EXPECT_EQ(store::edges::edge_count(db(), repo_id_).value(), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes_fts_docsize"), 0);
}

TEST_F(Files, DeleteRemovedFilesKeepsListedFilesAndNullPathEdges) {
  add_file("a.ts", {make_node("a::f", "f")}, {make_edge("a::f", "x", "a.ts")});
  add_file("b.ts", {make_node("b::f", "f")}, {make_edge("b::f", "x", "b.ts")});
  add_file("c.ts", {make_node("c::f", "f")}, {make_edge("c::f", "x", "c.ts")});
  ASSERT_TRUE(DatabaseTestAccess::execute(
      db(),
      "INSERT INTO edges (repo_id, source_fqn, target_fqn, kind) VALUES (?1, 'n', 'y', 'calls')",
      {repo_id_}));
  // a.ts is listed twice, which must not change the result: only c.ts is outside the list, so
  // exactly one file goes.
  const std::vector<std::string> ab = {"a.ts", "b.ts", "a.ts"};
  EXPECT_EQ(store::files::delete_removed_files(db(), repo_id_, ab).value(), 1u);
  EXPECT_FALSE(store::files::get_file(db(), repo_id_, "c.ts").value().has_value());
  EXPECT_FALSE(store::nodes::get_node_by_fqn(db(), repo_id_, "c::f").value().has_value());
  // Three edges remain: a.ts's, b.ts's and the pathless one. A non-empty keep-list leaves the
  // pathless edge alone, unlike the empty list above.
  EXPECT_EQ(store::edges::edge_count(db(), repo_id_).value(), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM edges WHERE file_path IS NULL"), 1);

  const std::vector<std::string> a = {"a.ts"};
  // Narrowing the list to a.ts removes b.ts along with its node and its full-text row.
  EXPECT_EQ(store::files::delete_removed_files(db(), repo_id_, a).value(), 1u);
  EXPECT_FALSE(store::files::get_file(db(), repo_id_, "b.ts").value().has_value());
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes_fts_docsize"), 1);
}

TEST_F(Files, NormalizeEdgePathsRewritesAbsolutePathsOfThisRepositoryOnly) {
  const int64_t other = store::repos::upsert_repo(db(), "other", "/o").value();
  ASSERT_TRUE(store::edges::insert_edges(db(), repo_id_,
                                         std::vector<CodeEdge>{
                                             make_edge("a", "b", "/r/src/x.ts"),
                                             make_edge("a", "c", "/r/src/x.ts"),
                                             make_edge("a", "d", "/r/src/y.ts"),
                                         }));
  ASSERT_TRUE(store::edges::insert_edges(
      db(), other, std::vector<CodeEdge>{make_edge("a", "b", "/r/src/x.ts")}));
  const std::vector<std::string> rel = {"src/x.ts", "/r/src/y.ts"};
  EXPECT_EQ(store::files::normalize_edge_paths(db(), repo_id_, "/r", rel).value(), 3u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM edges WHERE file_path = 'src/x.ts'"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM edges WHERE file_path = '/r/src/x.ts'"), 1);
  // An empty list rewrites nothing and reports 0.
  EXPECT_EQ(store::files::normalize_edge_paths(db(), repo_id_, "/r", {}).value(), 0u);
}

// The path rewrite and the per-file edge delete look edges up by path instead of scanning every
// edge of the repository once per file.
TEST_F(Files, EdgeLookupsByPathUseThePathIndex) {
  // Each statement is planned with EXPLAIN QUERY PLAN. Column 3 of the first plan row is SQLite's
  // detail text, which must name idx_edges_file_path.
  for (std::string_view sql :
       {"UPDATE edges SET file_path = ?1 WHERE repo_id = ?2 AND file_path = ?3",
        "DELETE FROM edges WHERE repo_id = ?1 AND file_path = ?2"}) {
    SCOPED_TRACE(sql);
    auto plan = DatabaseTestAccess::prepare(db(), "EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(plan->step().value());
    EXPECT_NE(plan->column_text(3).value().find("idx_edges_file_path"), std::string::npos)
        << plan->column_text(3).value();
  }
}

TEST_F(Files, DeletingAFileRowCascadesToItsNodesButNotItsEdges) {
  add_file("a.ts", {make_node("a::f", "f"), make_node("a::g", "g")},
           {make_edge("a::f", "a::g", "a.ts")});
  // The file row is deleted with raw SQL, without going through store::files.
  ASSERT_TRUE(DatabaseTestAccess::execute(db(), "DELETE FROM files WHERE path = 'a.ts'"));
  EXPECT_EQ(store::nodes::node_count(db(), repo_id_).value(), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM nodes_fts_docsize"), 0);
  // The edge outlives its file row, whereas delete_removed_files, tested above, does remove the
  // edges of the files it drops.
  EXPECT_EQ(store::edges::edge_count(db(), repo_id_).value(), 1);
}

}  // namespace
}  // namespace tw
