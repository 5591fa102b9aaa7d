// The rows a repository's graph is built from (each node's FQN, name and file; each edge's two
// ends, kind and file), kept in memory by a long-lived owner such as the server, so that after an
// index run only the rows of the files whose stored hash changed are read again. The graph built
// from the kept rows equals the one `load_graph` reads, in node and edge order alike.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw {

class GraphRows {
 public:
  /// Every row of the repository.
  static Result<GraphRows, DbError> read(Database& db, int64_t repo_id);

  /// Brings the rows in step with the store: the rows of files that appeared, vanished or whose
  /// id or hash changed are dropped and read again. When the counts then differ from the store's
  /// (rows written apart from their file's hash), every row is read again. On failure the rows
  /// are left as they were and the call may be repeated.
  Result<void, DbError> refresh(Database& db);

  /// The graph of the kept rows, without PageRank.
  CodeGraph build() const;

  size_t node_count() const { return nodes_.size(); }
  size_t edge_count() const { return edges_.size(); }

 private:
  struct StoredFile {
    int64_t id = 0;
    std::string hash;
  };
  struct Node {
    std::string fqn;
    std::string name;
    int64_t file_id = 0;
  };
  struct Edge {
    std::string source;
    std::string target;
    std::string kind;
    int64_t id = 0;
    EdgeKind parsed_kind = EdgeKind::Calls;
    uint32_t path = 0;  // number in paths_
  };

  uint32_t path_number(std::string_view path);
  static bool edge_before(const Edge& a, const Edge& b);

  int64_t repo_id_ = 0;
  /// A refresh found the rows out of step and could not read them all: the next one does.
  bool stale_ = false;
  std::unordered_map<std::string, StoredFile> files_;  // by path
  std::vector<Node> nodes_;                            // by FQN
  std::vector<Edge> edges_;                            // by source, target, kind, id
  std::vector<std::string> paths_;
  std::unordered_map<std::string, uint32_t> path_numbers_;
};

}  // namespace tw
