// The rows a repository's graph is built from (each node's FQN, name and file; each edge's two
// ends, kind and file), kept in memory by a long-lived owner such as the server, so that after an
// index run only the rows of the files whose stored hash changed are read again. The graph built
// from the kept rows equals the one `load_graph` reads, in node and edge order alike.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/text_table.h"
#include "tw/store/db.h"
#include "tw/store/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw {

class GraphRows {
 public:
  /// Every row of the repository.
  static Result<GraphRows, DbError> read(Database& db, int64_t repo_id);

  /// Brings the rows in step with the store: the rows of files that appeared, vanished or whose
  /// id or hash changed are dropped and read again (an index run writes a file's rows only with
  /// its row); every row is read again while some edge's path names no file. On failure the rows
  /// are left as they were and the call may be repeated. `rewritten` names files whose rows an
  /// index run wrote again with their stored hash as it was: they are read again too.
  Result<void, DbError> refresh(Database& db, std::span<const std::string> rewritten = {});

  /// The graph of the kept rows, without PageRank.
  CodeGraph build() const;

  /// Whether every kept edge's path names a stored file (no older absolute path is left).
  bool edge_paths_name_files() const { return partial_; }

  size_t node_count() const { return nodes_.size(); }
  size_t edge_count() const { return edges_.size(); }
  /// The bytes of the kept texts, those of dropped rows included until the next compaction.
  size_t text_bytes() const { return arena_.bytes(); }

 private:
  struct StoredFile {
    int64_t id = 0;
    std::string hash;
  };
  // Texts are numbers in texts_, each distinct text stored once.
  struct Node {
    int64_t file_id = 0;
    uint32_t fqn = 0;
    uint32_t name = 0;
  };
  struct Edge {
    int64_t id = 0;
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t kind = 0;
    uint32_t path = 0;
  };

  uint32_t text_number(std::string_view text);
  std::string_view text(uint32_t number) const { return texts_[number]; }
  /// Stores the texts of the kept rows alone again, once the texts of dropped rows have grown to
  /// half of what the last compaction kept.
  void compact_texts_if_grown();
  bool node_before(const Node& a, const Node& b) const;
  bool edge_before(const Edge& a, const Edge& b) const;

  int64_t repo_id_ = 0;
  /// Whether a refresh may read the changed files' rows alone: every edge's path names a file.
  bool partial_ = true;
  std::unordered_map<std::string, StoredFile> files_;  // by path
  std::vector<Node> nodes_;                            // by FQN
  std::vector<Edge> edges_;                            // by source, target, kind, id
  // Texts of rows dropped by a refresh stay until a compaction: an edit adds only its new texts.
  graph_detail::TextArena arena_;
  size_t compacted_bytes_ = 0;  // the arena's size after the read or the last compaction
  graph_detail::IdTable text_table_;
  std::vector<std::string_view> texts_;
};

}  // namespace tw
