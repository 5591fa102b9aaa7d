#include "tw/graph/rows.h"

#include "tw/core/log.h"
#include "tw/core/try.h"

#include "graph/builder.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace tw {
namespace {

constexpr std::string_view kTarget = "tarn_wick_graph::load";

EdgeKind edge_kind(std::string_view text) {
  if (auto kind = parse_edge_kind(text)) return *kind;
  log::emit(log::Level::Warn, kTarget, "Unknown edge kind in DB, defaulting to Calls",
            {{"kind", std::string(text)}});
  return EdgeKind::Calls;
}

Result<std::string, DbError> text_or_empty(const Statement& row, int column) {
  if (row.column_type(column) == ColumnType::Null) return std::string();
  return row.column_text(column);
}

Result<int64_t, DbError> count_rows(Database& db, std::string_view sql, int64_t repo_id) {
  TW_TRY(stmt, db.prepare_cached(sql));
  stmt.bind_int64(1, repo_id);
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

}  // namespace

bool GraphRows::edge_before(const Edge& a, const Edge& b) {
  return std::tie(a.source, a.target, a.kind, a.id) < std::tie(b.source, b.target, b.kind, b.id);
}

uint32_t GraphRows::path_number(std::string_view path) {
  auto [at, added] =
      path_numbers_.try_emplace(std::string(path), static_cast<uint32_t>(paths_.size()));
  if (added) paths_.emplace_back(path);
  return at->second;
}

Result<GraphRows, DbError> GraphRows::read(Database& db, int64_t repo_id) {
  GraphRows rows;
  rows.repo_id_ = repo_id;
  TW_TRY(files, db.get_all_files(repo_id));
  for (FileEntry& file : files) {
    rows.files_.emplace(std::move(file.path), StoredFile{file.id, std::move(file.blake3_hash)});
  }
  {
    // The (repo_id, fqn) index gives the rows by FQN, without a sort.
    TW_TRY(stmt,
           db.prepare("SELECT n.fqn, n.name, n.file_id FROM nodes n "
                      "JOIN files f ON f.id = n.file_id WHERE n.repo_id = ?1 ORDER BY n.fqn"));
    stmt.bind_int64(1, repo_id);
    for (;;) {
      TW_TRY(more, stmt.step());
      if (!more) break;
      TW_TRY(fqn, stmt.column_text(0));
      TW_TRY(name, stmt.column_text(1));
      TW_TRY(file_id, stmt.column_int64(2));
      rows.nodes_.push_back({std::move(fqn), std::move(name), file_id});
    }
  }
  {
    // The (repo_id, source, target, kind) index gives the rows in order, ties by id.
    TW_TRY(stmt, db.prepare("SELECT source_fqn, target_fqn, kind, id, file_path FROM edges "
                            "WHERE repo_id = ?1 ORDER BY source_fqn, target_fqn, kind, id"));
    stmt.bind_int64(1, repo_id);
    for (;;) {
      TW_TRY(more, stmt.step());
      if (!more) break;
      TW_TRY(source, stmt.column_text(0));
      TW_TRY(target, stmt.column_text(1));
      TW_TRY(kind, stmt.column_text(2));
      TW_TRY(id, stmt.column_int64(3));
      TW_TRY(path, text_or_empty(stmt, 4));
      const EdgeKind parsed = edge_kind(kind);
      rows.edges_.push_back({std::move(source), std::move(target), std::move(kind), id, parsed,
                             rows.path_number(path)});
    }
  }
  return rows;
}

Result<void, DbError> GraphRows::refresh(Database& db) {
  if (stale_) {
    TW_TRY(all, read(db, repo_id_));
    *this = std::move(all);
    return {};
  }
  TW_TRY(files, db.get_all_files(repo_id_));
  // Files whose rows are read again, and the ids and paths whose kept rows go.
  std::vector<std::pair<int64_t, std::string>> changed;
  std::unordered_set<int64_t> gone_ids;
  std::unordered_set<uint32_t> gone_paths;
  std::unordered_set<std::string_view> current;
  const auto drop_path = [&](const std::string& path) {
    if (auto at = path_numbers_.find(path); at != path_numbers_.end())
      gone_paths.insert(at->second);
  };
  for (const FileEntry& file : files) {
    current.insert(file.path);
    const auto kept = files_.find(file.path);
    if (kept != files_.end() && kept->second.id == file.id &&
        kept->second.hash == file.blake3_hash) {
      continue;
    }
    if (kept != files_.end()) gone_ids.insert(kept->second.id);
    drop_path(file.path);
    changed.emplace_back(file.id, file.path);
  }
  for (const auto& [path, file] : files_) {
    if (current.count(path) != 0) continue;
    gone_ids.insert(file.id);
    drop_path(path);
  }
  if (changed.empty() && gone_ids.empty()) return {};

  std::vector<Node> new_nodes;
  std::vector<Edge> new_edges;
  {
    TW_TRY(stmt, db.prepare_cached("SELECT fqn, name FROM nodes WHERE file_id = ?1"));
    for (const auto& [file_id, path] : changed) {
      stmt.reset();
      stmt.bind_int64(1, file_id);
      for (;;) {
        TW_TRY(more, stmt.step());
        if (!more) break;
        TW_TRY(fqn, stmt.column_text(0));
        TW_TRY(name, stmt.column_text(1));
        new_nodes.push_back({std::move(fqn), std::move(name), file_id});
      }
    }
  }
  std::vector<std::string> new_paths;
  {
    TW_TRY(stmt, db.prepare_cached("SELECT source_fqn, target_fqn, kind, id FROM edges "
                                   "WHERE repo_id = ?1 AND file_path = ?2"));
    for (const auto& [file_id, path] : changed) {
      stmt.reset();
      stmt.bind_int64(1, repo_id_).bind_text(2, path);
      for (;;) {
        TW_TRY(more, stmt.step());
        if (!more) break;
        TW_TRY(source, stmt.column_text(0));
        TW_TRY(target, stmt.column_text(1));
        TW_TRY(kind, stmt.column_text(2));
        TW_TRY(id, stmt.column_int64(3));
        const EdgeKind parsed = edge_kind(kind);
        new_edges.push_back({std::move(source), std::move(target), std::move(kind), id, parsed,
                             static_cast<uint32_t>(new_paths.size())});
      }
      new_paths.push_back(path);
    }
  }
  TW_TRY(node_total, count_rows(db, "SELECT COUNT(*) FROM nodes WHERE repo_id = ?1", repo_id_));
  TW_TRY(edge_total, count_rows(db, "SELECT COUNT(*) FROM edges WHERE repo_id = ?1", repo_id_));

  // Every read succeeded: the kept rows change from here on, and nothing below fails but the
  // full read, which replaces them whole.
  std::erase_if(nodes_, [&](const Node& node) { return gone_ids.count(node.file_id) != 0; });
  std::erase_if(edges_, [&](const Edge& edge) { return gone_paths.count(edge.path) != 0; });
  for (Edge& edge : new_edges) edge.path = path_number(new_paths[edge.path]);
  const auto by_fqn = [](const Node& a, const Node& b) { return a.fqn < b.fqn; };
  std::sort(new_nodes.begin(), new_nodes.end(), by_fqn);
  std::sort(new_edges.begin(), new_edges.end(), edge_before);
  const auto node_middle = static_cast<std::ptrdiff_t>(nodes_.size());
  nodes_.insert(nodes_.end(), std::make_move_iterator(new_nodes.begin()),
                std::make_move_iterator(new_nodes.end()));
  std::inplace_merge(nodes_.begin(), nodes_.begin() + node_middle, nodes_.end(), by_fqn);
  const auto edge_middle = static_cast<std::ptrdiff_t>(edges_.size());
  edges_.insert(edges_.end(), std::make_move_iterator(new_edges.begin()),
                std::make_move_iterator(new_edges.end()));
  std::inplace_merge(edges_.begin(), edges_.begin() + edge_middle, edges_.end(), edge_before);
  files_.clear();
  for (FileEntry& file : files) {
    files_.emplace(std::move(file.path), StoredFile{file.id, std::move(file.blake3_hash)});
  }

  if (static_cast<size_t>(node_total) != nodes_.size() ||
      static_cast<size_t>(edge_total) != edges_.size()) {
    log::emit(log::Level::Debug, kTarget, "Graph rows out of step with the store, reading all", {});
    stale_ = true;
    TW_TRY(all, read(db, repo_id_));
    *this = std::move(all);
  }
  return {};
}

CodeGraph GraphRows::build() const {
  GraphBuilder builder;
  builder.reserve(nodes_.size(), edges_.size());
  for (const Node& node : nodes_) builder.add_node(node.fqn, node.name);
  for (const Edge& edge : edges_) {
    builder.add_edge(edge.source, edge.target, edge.parsed_kind, paths_[edge.path]);
  }
  return builder.finish();
}

}  // namespace tw
