// Test helpers of the graph: node and edge records from a few fields, FQN lists as texts.
#pragma once

#include "tw/core/types.h"
#include "tw/store/db.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::graph_testing {

inline CodeNode node(std::string_view fqn, std::string_view name = {},
                     std::string_view file = "src/a.rs", NodeKind kind = NodeKind::Function) {
  CodeNode result;
  result.fqn = FQN(fqn);
  if (name.empty()) {
    const size_t colons = fqn.rfind("::");
    name = colons == std::string_view::npos ? fqn : fqn.substr(colons + 2);
  }
  result.name = std::string(name);
  result.file_path = std::string(file);
  result.kind = kind;
  return result;
}

inline CodeEdge edge(std::string_view source, std::string_view target,
                     std::string_view file = "src/a.rs", EdgeKind kind = EdgeKind::Calls) {
  CodeEdge result;
  result.source = FQN(source);
  result.target = FQN(target);
  result.kind = kind;
  result.file_path = std::string(file);
  return result;
}

/// Nodes named after their FQNs, all in src/a.rs.
inline std::vector<CodeNode> nodes(std::initializer_list<std::string_view> fqns) {
  std::vector<CodeNode> result;
  for (auto fqn : fqns) result.push_back(node(fqn));
  return result;
}

inline std::vector<std::string> texts(const std::vector<FQN>& fqns) {
  std::vector<std::string> result;
  for (const FQN& fqn : fqns) result.push_back(fqn.text);
  return result;
}

/// An empty index of one repository in a temporary folder.
class StoredRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::open(dir_.path("index.db"));
    ASSERT_TRUE(db) << db.error();
    db_.emplace(std::move(db).value());
    auto repo = store::repos::upsert_repo(*db_, "repo", "/r");
    ASSERT_TRUE(repo) << repo.error();
    repo_id_ = *repo;
  }

  testing::TempRepo dir_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

}  // namespace tw::graph_testing
