// Test helpers of the store: an index database in a fresh temporary folder, and node and edge
// records built from a few fields.
#pragma once

#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tw::store::testing {

inline CodeNode make_node(std::string_view fqn, std::string_view name,
                          NodeKind kind = NodeKind::Function, uint32_t start_row = 0) {
  CodeNode node;
  node.fqn = FQN(fqn);
  node.name = std::string(name);
  node.kind = kind;
  node.signature = "fn " + std::string(name) + "()";
  node.body_hash = std::string(64, 'a');
  node.span.start_row = start_row;
  node.span.end_row = start_row + 1;
  node.span.end_byte = 10;
  node.language = Language::TypeScript;
  return node;
}

inline CodeEdge make_edge(std::string_view source, std::string_view target,
                          std::string_view file_path, EdgeKind kind = EdgeKind::Calls) {
  CodeEdge edge;
  edge.source = FQN(source);
  edge.target = FQN(target);
  edge.kind = kind;
  edge.file_path = std::string(file_path);
  return edge;
}

/// A fresh index database `index.db` in a temporary folder, with repository "repo".
class IndexDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    db_.emplace(std::move(db).value());
    auto repo = store::repos::upsert_repo(*db_, "repo", "/r");
    ASSERT_TRUE(repo) << repo.error();
    repo_id_ = *repo;
  }

  std::filesystem::path db_path() const { return dir_.path("index.db"); }
  Database& db() { return *db_; }

  /// Stores a file with the given nodes (and edges), returning its id.
  int64_t add_file(std::string_view path, const std::vector<CodeNode>& nodes,
                   const std::vector<CodeEdge>& edges = {}, int64_t repo_id = 0) {
    if (repo_id == 0) repo_id = repo_id_;
    auto file = store::files::upsert_file(*db_, repo_id, path, std::string(64, '0'),
                                          Language::TypeScript, 10, 1);
    EXPECT_TRUE(file) << file.error();
    if (!file) return 0;
    auto nodes_ok = store::nodes::insert_nodes(*db_, *file, repo_id, nodes);
    EXPECT_TRUE(nodes_ok) << nodes_ok.error();
    auto edges_ok = store::edges::insert_edges(*db_, repo_id, edges);
    EXPECT_TRUE(edges_ok) << edges_ok.error();
    return *file;
  }

  /// One integer from a query without parameters.
  int64_t scalar(std::string_view sql) {
    auto stmt = DatabaseTestAccess::prepare(*db_, sql);
    EXPECT_TRUE(stmt) << stmt.error();
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    auto value = stmt->column_int64(0);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : -1;
  }

  tw::testing::TempRepo dir_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

}  // namespace tw::store::testing
