#include "tw/graph/rows.h"

#include "tw/core/try.h"

#include "graph/builder.h"
#include "load/stored_kind.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tw {
namespace {

Result<std::string_view, DbError> text_or_empty(const Statement& row, int column) {
  if (row.column_type(column) == ColumnType::Null) return std::string_view();
  return row.column_text_view(column);
}

}  // namespace

bool GraphRows::node_before(const Node& a, const Node& b) const {
  return text(a.fqn) < text(b.fqn);
}

bool GraphRows::edge_before(const Edge& a, const Edge& b) const {
  return std::tuple(text(a.source), text(a.target), text(a.kind), a.id) <
         std::tuple(text(b.source), text(b.target), text(b.kind), b.id);
}

uint32_t GraphRows::text_number(std::string_view text) {
  uint32_t& slot = text_table_.slot(text, [this](uint32_t id) { return texts_[id]; });
  if (slot == graph_detail::IdTable::kNone) {
    slot = static_cast<uint32_t>(texts_.size());
    texts_.push_back(arena_.store(text));
  }
  return slot;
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
      TW_TRY(fqn, stmt.column_text_view(0));
      TW_TRY(name, stmt.column_text_view(1));
      TW_TRY(file_id, stmt.column_int64(2));
      rows.nodes_.push_back({file_id, rows.text_number(fqn), rows.text_number(name)});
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
      TW_TRY(id, stmt.column_int64(3));
      TW_TRY(path, text_or_empty(stmt, 4));
      const uint32_t path_number = rows.text_number(path);
      TW_TRY(source, stmt.column_text_view(0));
      const uint32_t source_number = rows.text_number(source);
      TW_TRY(target, stmt.column_text_view(1));
      const uint32_t target_number = rows.text_number(target);
      TW_TRY(kind, stmt.column_text_view(2));
      rows.edges_.push_back(
          {id, source_number, target_number, rows.text_number(kind), path_number});
    }
  }
  rows.compacted_bytes_ = rows.arena_.bytes();
  // An edge kept under a path that names no file (one written before paths were stored relative
  // to the root, which a later run rewrites) cannot be matched with its file's rows: such rows are
  // read whole on every refresh until they are gone.
  std::vector<uint8_t> seen(rows.texts_.size(), 0);
  for (const Edge& edge : rows.edges_) {
    if (seen[edge.path]) continue;
    seen[edge.path] = 1;
    if (rows.files_.count(std::string(rows.text(edge.path))) == 0) rows.partial_ = false;
  }
  return rows;
}

Result<void, DbError> GraphRows::refresh(Database& db, std::span<const std::string> rewritten) {
  if (!partial_) {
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
  const std::unordered_set<std::string_view> written_again(rewritten.begin(), rewritten.end());
  const auto drop_path = [&](const std::string& path) {
    const uint32_t number = text_table_.find(path, [this](uint32_t id) { return texts_[id]; });
    if (number != graph_detail::IdTable::kNone) gone_paths.insert(number);
  };
  for (const FileEntry& file : files) {
    current.insert(file.path);
    const auto kept = files_.find(file.path);
    if (kept != files_.end() && kept->second.id == file.id &&
        kept->second.hash == file.blake3_hash && written_again.count(file.path) == 0) {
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

  // Read as owned texts: the kept rows take their numbers only once every read succeeded.
  struct NewNode {
    std::string fqn;
    std::string name;
    int64_t file_id;
  };
  struct NewEdge {
    std::string source;
    std::string target;
    std::string kind;
    int64_t id;
    size_t path;  // in changed
  };
  std::vector<NewNode> new_nodes;
  std::vector<NewEdge> new_edges;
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
  {
    TW_TRY(stmt, db.prepare_cached("SELECT source_fqn, target_fqn, kind, id FROM edges "
                                   "WHERE repo_id = ?1 AND file_path = ?2"));
    for (size_t at = 0; at < changed.size(); ++at) {
      stmt.reset();
      stmt.bind_int64(1, repo_id_).bind_text(2, changed[at].second);
      for (;;) {
        TW_TRY(more, stmt.step());
        if (!more) break;
        TW_TRY(source, stmt.column_text(0));
        TW_TRY(target, stmt.column_text(1));
        TW_TRY(kind, stmt.column_text(2));
        TW_TRY(id, stmt.column_int64(3));
        new_edges.push_back({std::move(source), std::move(target), std::move(kind), id, at});
      }
    }
  }

  // Every read succeeded: the kept rows change from here on, and nothing below fails.
  std::erase_if(nodes_, [&](const Node& node) { return gone_ids.count(node.file_id) != 0; });
  std::erase_if(edges_, [&](const Edge& edge) { return gone_paths.count(edge.path) != 0; });
  const auto node_middle = static_cast<std::ptrdiff_t>(nodes_.size());
  for (const NewNode& node : new_nodes) {
    nodes_.push_back({node.file_id, text_number(node.fqn), text_number(node.name)});
  }
  const auto by_fqn = [this](const Node& a, const Node& b) { return node_before(a, b); };
  std::sort(nodes_.begin() + node_middle, nodes_.end(), by_fqn);
  std::inplace_merge(nodes_.begin(), nodes_.begin() + node_middle, nodes_.end(), by_fqn);
  const auto edge_middle = static_cast<std::ptrdiff_t>(edges_.size());
  for (const NewEdge& edge : new_edges) {
    edges_.push_back({edge.id, text_number(edge.source), text_number(edge.target),
                      text_number(edge.kind), text_number(changed[edge.path].second)});
  }
  const auto by_ends = [this](const Edge& a, const Edge& b) { return edge_before(a, b); };
  std::sort(edges_.begin() + edge_middle, edges_.end(), by_ends);
  std::inplace_merge(edges_.begin(), edges_.begin() + edge_middle, edges_.end(), by_ends);
  files_.clear();
  for (FileEntry& file : files) {
    files_.emplace(std::move(file.path), StoredFile{file.id, std::move(file.blake3_hash)});
  }
  compact_texts_if_grown();
  return {};
}

void GraphRows::compact_texts_if_grown() {
  if (arena_.bytes() <= compacted_bytes_ + compacted_bytes_ / 2) return;
  GraphRows kept;
  const auto renumber = [&](uint32_t& number) { number = kept.text_number(text(number)); };
  for (Node& node : nodes_) {
    renumber(node.fqn);
    renumber(node.name);
  }
  for (Edge& edge : edges_) {
    renumber(edge.source);
    renumber(edge.target);
    renumber(edge.kind);
    renumber(edge.path);
  }
  // The rows' order follows their texts, not the texts' numbers: it holds as it is.
  arena_ = std::move(kept.arena_);
  text_table_ = std::move(kept.text_table_);
  texts_ = std::move(kept.texts_);
  compacted_bytes_ = arena_.bytes();
}

CodeGraph GraphRows::build() const {
  GraphBuilder builder;
  builder.reserve(nodes_.size(), edges_.size());
  {
    // Nodes carry their file's row id: each file's path is looked up once, not once per node.
    std::unordered_map<int64_t, std::string_view> paths;  // by file id
    paths.reserve(files_.size());
    for (const auto& [path, file] : files_) paths.emplace(file.id, path);
    std::unordered_map<int64_t, uint32_t> numbers;  // by file id
    for (const Node& node : nodes_) {
      auto [number, added] = numbers.try_emplace(node.file_id, graph_detail::IdTable::kNone);
      if (added) {
        const auto path = paths.find(node.file_id);
        if (path != paths.end()) number->second = builder.add_file(path->second);
      }
      builder.add_node_in_file(text(node.fqn), text(node.name), number->second);
    }
  }
  // Texts repeat across edges (a callee is named from many places): each is resolved once, unless
  // its answer depended on the edge's file. Three values above every node number mark a text not
  // resolved yet, one resolved per file, and one that is the only candidate of a list in the
  // edge's file (a graph that large never fits in memory: see below).
  constexpr NodeId kNotYet = kNoNode - 1;
  constexpr NodeId kPerFile = kNoNode - 2;
  constexpr NodeId kSameFile = kNoNode - 3;
  const bool memo = nodes_.size() < kSameFile;
  std::vector<NodeId> resolved(memo ? texts_.size() : 0, kNotYet);
  std::vector<graph_detail::Slice> same_file(memo ? texts_.size() : 0);  // for kSameFile
  // The builder's number of each edge path, looked up once per distinct path.
  std::vector<uint32_t> file_numbers(texts_.size(), kNotYet);
  const auto file_of = [&](uint32_t path) {
    uint32_t& number = file_numbers[path];
    if (number == kNotYet) number = builder.find_file(text(path));
    return number;
  };
  const auto resolve = [&](uint32_t number, uint32_t path) {
    NodeId known = memo ? resolved[number] : kPerFile;
    if (known == kSameFile) return builder.only_in_file(same_file[number], file_of(path));
    if (known != kNotYet && known != kPerFile) return known;
    graph_detail::LazyPath file(text(path), file_of(path));
    const NodeId node = builder.resolve(text(number), file);
    if (known != kNotYet) return node;
    if (!file.used()) {
      resolved[number] = node;
    } else if (const std::optional<graph_detail::Slice> candidates = file.same_file()) {
      resolved[number] = kSameFile;
      same_file[number] = *candidates;
    } else {
      resolved[number] = kPerFile;
    }
    return node;
  };
  // The few kind texts, each parsed once (a damaged index with many more is parsed per edge).
  constexpr size_t kKindsKept = 16;
  std::vector<std::pair<uint32_t, EdgeKind>> kinds;
  const auto kind_of = [&](uint32_t number) {
    for (const auto& [seen, kind] : kinds) {
      if (seen == number) return kind;
    }
    const EdgeKind kind = graph_detail::stored_edge_kind(text(number));
    if (kinds.size() < kKindsKept) kinds.emplace_back(number, kind);
    return kind;
  };
  for (const Edge& edge : edges_) {
    const NodeId from = resolve(edge.source, edge.path);
    if (from == kNoNode) continue;
    builder.add_resolved_edge(from, resolve(edge.target, edge.path), kind_of(edge.kind));
  }
  return builder.finish();
}

}  // namespace tw
