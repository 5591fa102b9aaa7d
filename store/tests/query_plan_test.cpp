// The plans of the reads that run per request: each is driven by a key or index that finds its
// rows, never by a walk of every node or edge of the repository. The index database carries no
// statistics, so these plans are the ones a real index gets.
#include "tw/store/db.h"
#include "tw/store/test_access.h"

#include "nodes/node_rows.h"
#include "search/statements.h"
#include "store_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <string>
#include <vector>

namespace tw {
namespace {

using store::testing::IndexDbTest;

class QueryPlans : public IndexDbTest {
 protected:
  /// The detail column of EXPLAIN QUERY PLAN, one entry per line of the plan.
  std::vector<std::string> plan(const std::string& sql) {
    std::vector<std::string> details;
    auto stmt = DatabaseTestAccess::prepare(db(), "EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt) << stmt.error();
    if (!stmt) return details;
    while (stmt->step().value()) details.push_back(stmt->column_text(3).value());
    return details;
  }
};

TEST_F(QueryPlans, PerRequestReadsAreDrivenByAnIndex) {
  struct Case {
    std::string name;
    std::string sql;
    std::vector<std::string> wanted;  // each the whole detail of one line of the plan
  };
  const std::vector<Case> cases = {
      {"nodes of one file",
       fmt::format("{}{}", store::nodes::kJoinedNodeColumns, store::nodes::kNodesOfFile),
       {"SEARCH f USING INDEX sqlite_autoindex_files_1 (repo_id=? AND path=?)",
        "SEARCH n USING INDEX idx_nodes_file (file_id=?)"}},
      {"node count",
       store::nodes::kNodeCount,
       {"SEARCH nodes USING COVERING INDEX sqlite_autoindex_nodes_1 (repo_id<?)",
        "SEARCH nodes USING COVERING INDEX sqlite_autoindex_nodes_1 (repo_id>?)"}},
      {"edge count",
       store::nodes::kEdgeCount,
       {"SEARCH edges USING COVERING INDEX sqlite_autoindex_edges_1 (repo_id<?)",
        "SEARCH edges USING COVERING INDEX sqlite_autoindex_edges_1 (repo_id>?)"}},
      {"names for suggestions",
       store::search::kAllNamesStatement,
       {"SCAN nodes USING COVERING INDEX idx_nodes_name"}},
      {"first qualified name of a name",
       store::search::kFirstFqnStatement,
       {"SEARCH nodes USING INDEX idx_nodes_name (name=?)"}},
      {"name prefix, one range",
       store::search::name_prefix_by_ranges(1),
       {"SEARCH nodes USING COVERING INDEX idx_nodes_name (name>? AND name<?)",
        "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)",
        "SEARCH files USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"name prefix, sixteen ranges",
       store::search::name_prefix_by_ranges(16),
       {"SEARCH nodes USING COVERING INDEX idx_nodes_name (name>? AND name<?)",
        "SEARCH nodes USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"file of a qualified name",
       store::nodes::kNodeFilePath,
       {"SEARCH n USING INDEX sqlite_autoindex_nodes_1 (repo_id=? AND fqn=?)",
        "SEARCH f USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"paths of the edges into a target and below it",
       store::nodes::kEdgePathsByTarget,
       {"SEARCH edges USING INDEX idx_edges_target (target_fqn=?)",
        "SEARCH edges USING INDEX idx_edges_target (target_fqn>? AND target_fqn<?)"}},
      {"name prefix hits counted",
       store::search::name_range_hit_count(16),
       {"SEARCH nodes USING COVERING INDEX idx_nodes_name (name>? AND name<?)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> details = plan(c.sql);
    for (const std::string& wanted : c.wanted) {
      EXPECT_NE(std::find(details.begin(), details.end(), wanted), details.end())
          << "missing: " << wanted << "\nplan: " << fmt::format("{}", fmt::join(details, " | "));
    }
    for (const std::string& detail : details) {
      // A walk of the repository's keys, or of a whole table without an index.
      EXPECT_EQ(detail.find("(repo_id=?)"), std::string::npos) << detail;
      EXPECT_NE(detail, "SCAN nodes");
      EXPECT_NE(detail, "SCAN edges");
    }
  }
}

}  // namespace
}  // namespace tw
