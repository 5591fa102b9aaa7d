#include "tw/graph/load.h"

#include "tw/core/heap.h"
#include "tw/core/log.h"

#include "graph/builder.h"
#include "load/stored_kind.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw {
namespace {

#define TW_LOAD_TRY(var, expr)                                           \
  auto var##_result = (expr);                                            \
  if (!var##_result) return ::tw::fail(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

// The file paths of edges, read by id on demand. Past a few thousand reads (a repository whose
// calls are mostly bare names with several candidates, as in C) one pass over the table reads
// every edge's path instead, and later requests are answered from it, each with the builder's
// number of its file (looked up once per distinct path).
class EdgePaths {
 public:
  using Fetched = graph_detail::LazyPath::Fetched;
  EdgePaths(Database& db, int64_t repo_id, const GraphBuilder& builder)
      : db_(db), repo_id_(repo_id), builder_(builder) {}

  /// The path of the edge with this id; empty for a missing path.
  Result<Fetched, DbError> get(int64_t id) {
    if (!mapped_ && point_reads_ >= kPointReadLimit) {
      if (auto read = read_all(); !read) return fail(read.error());
    }
    if (mapped_) {
      const uint32_t number = number_of(id);
      if (number == kNone) return Fetched{};
      return Fetched{texts_[number], file_of(number)};
    }
    ++point_reads_;
    if (!point_) {
      TW_LOAD_TRY(stmt, db_.prepare("SELECT file_path FROM edges WHERE id = ?1"));
      point_.emplace(std::move(stmt));
    }
    point_->reset();
    point_->bind_int64(1, id);
    TW_LOAD_TRY(found, point_->step());
    if (!found || point_->column_type(0) == ColumnType::Null) return Fetched{};
    TW_LOAD_TRY(path, point_->column_text_view(0));
    return Fetched{path, std::nullopt};
  }

 private:
  static constexpr size_t kPointReadLimit = 4096;
  static constexpr uint32_t kNone = graph_detail::IdTable::kNone;
  static constexpr uint32_t kNotYet = kNone - 1;

  // By id: "+repo_id" keeps the planner on the table itself, whose rows come in id order.
  Result<void, DbError> read_all() {
    TW_LOAD_TRY(stmt, db_.prepare("SELECT id, file_path FROM edges WHERE +repo_id = ?1"));
    stmt.bind_int64(1, repo_id_);
    std::unordered_map<std::string_view, uint32_t> known;
    for (;;) {
      TW_LOAD_TRY(more, stmt.step());
      if (!more) break;
      TW_LOAD_TRY(id, stmt.column_int64(0));
      std::string_view path;
      if (stmt.column_type(1) != ColumnType::Null) {
        TW_LOAD_TRY(text, stmt.column_text_view(1));
        path = text;
      }
      // A file's edges were written together: most rows repeat the path of the row before.
      if (numbers_.empty() || texts_[numbers_.back()] != path) {
        auto hit = known.find(path);
        if (hit == known.end()) {  // keyed on a stored copy: the row's text goes with the next step
          const std::string_view stored = arena_.store(path);
          hit = known.emplace(stored, static_cast<uint32_t>(texts_.size())).first;
          texts_.push_back(stored);
        }
        numbers_.push_back(hit->second);
      } else {
        numbers_.push_back(numbers_.back());
      }
      ids_.push_back(id);
    }
    files_.assign(texts_.size(), kNotYet);
    index_densely();
    mapped_ = true;
    return {};
  }

  // Ids of one repository's edges mostly run without gaps: then a path number is found by its
  // id's offset instead of a search.
  void index_densely() {
    if (ids_.empty()) return;
    const uint64_t span = static_cast<uint64_t>(ids_.back()) - static_cast<uint64_t>(ids_.front());
    if (span >= 2 * ids_.size()) return;
    first_id_ = ids_.front();
    by_offset_.assign(span + 1, kNone);
    for (size_t at = 0; at < ids_.size(); ++at) {
      by_offset_[static_cast<size_t>(ids_[at] - first_id_)] = numbers_[at];
    }
    ids_ = {};
    numbers_ = {};
  }

  uint32_t number_of(int64_t id) const {
    if (!by_offset_.empty()) {
      if (id < first_id_ || static_cast<uint64_t>(id - first_id_) >= by_offset_.size())
        return kNone;
      return by_offset_[static_cast<size_t>(id - first_id_)];
    }
    auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at == ids_.end() || *at != id) return kNone;
    return numbers_[static_cast<size_t>(at - ids_.begin())];
  }

  uint32_t file_of(uint32_t number) {
    if (files_[number] == kNotYet) files_[number] = builder_.find_file(texts_[number]);
    return files_[number];
  }

  Database& db_;
  int64_t repo_id_;
  const GraphBuilder& builder_;
  std::optional<Statement> point_;
  size_t point_reads_ = 0;
  bool mapped_ = false;
  std::vector<int64_t> ids_;       // ascending
  std::vector<uint32_t> numbers_;  // path number of each id
  int64_t first_id_ = 0;
  std::vector<uint32_t> by_offset_;  // path number by id - first_id_, when ids run densely
  std::vector<std::string_view> texts_;
  std::vector<uint32_t> files_;  // the builder's file number of each path number
  graph_detail::TextArena arena_;
};

Result<void, DbError> read_nodes(Database& db, int64_t repo_id, GraphBuilder& builder) {
  // Each file's path is read once, and numbered by the builder at its first node.
  std::unordered_map<int64_t, std::pair<std::string, uint32_t>> files;  // by id: path, number
  {
    TW_LOAD_TRY(stmt, db.prepare("SELECT id, path FROM files WHERE repo_id = ?1"));
    stmt.bind_int64(1, repo_id);
    for (;;) {
      TW_LOAD_TRY(more, stmt.step());
      if (!more) break;
      TW_LOAD_TRY(id, stmt.column_int64(0));
      TW_LOAD_TRY(path, stmt.column_text_view(1));
      files.try_emplace(id, std::string(path), graph_detail::IdTable::kNone);
    }
  }
  // The order of `get_all_nodes`: the (repo_id, fqn) index gives the rows by FQN, without a sort.
  TW_LOAD_TRY(stmt, db.prepare("SELECT n.fqn, n.name, n.file_id FROM nodes n JOIN files f ON "
                               "f.id = n.file_id WHERE n.repo_id = ?1 ORDER BY n.fqn"));
  stmt.bind_int64(1, repo_id);
  for (;;) {
    TW_LOAD_TRY(more, stmt.step());
    if (!more) return {};
    TW_LOAD_TRY(fqn, stmt.column_text_view(0));
    TW_LOAD_TRY(name, stmt.column_text_view(1));
    TW_LOAD_TRY(file_id, stmt.column_int64(2));
    uint32_t file = graph_detail::IdTable::kNone;
    if (const auto found = files.find(file_id); found != files.end()) {
      auto& [path, number] = found->second;
      if (number == graph_detail::IdTable::kNone) number = builder.add_file(path);
      file = number;
    }
    builder.add_node_in_file(fqn, name, file);
  }
}

// The (repo_id, source, target, kind) index covers every column but the file path, which only a
// short name with several candidates needs: it is read for those edges alone.
Result<void, DbError> read_edges(Database& db, int64_t repo_id, GraphBuilder& builder) {
  // The order of `get_all_edges`: that of the index.
  TW_LOAD_TRY(stmt, db.prepare("SELECT id, source_fqn, target_fqn, kind FROM edges "
                               "WHERE repo_id = ?1 ORDER BY source_fqn, target_fqn, kind"));
  // The fetch captures one pointer and the id, which a function object keeps without allocating.
  struct Paths {
    EdgePaths paths;
    std::optional<DbError> error;
  } paths{EdgePaths(db, repo_id, builder), std::nullopt};
  stmt.bind_int64(1, repo_id);
  for (;;) {
    TW_LOAD_TRY(more, stmt.step());
    if (!more) break;
    TW_LOAD_TRY(id, stmt.column_int64(0));
    TW_LOAD_TRY(source, stmt.column_text_view(1));
    TW_LOAD_TRY(target, stmt.column_text_view(2));
    TW_LOAD_TRY(kind, stmt.column_text_view(3));
    graph_detail::LazyPath path([all = &paths, id]() -> graph_detail::LazyPath::Fetched {
      auto fetched = all->paths.get(id);
      if (fetched) return *fetched;
      if (!all->error) all->error = fetched.error();
      return {};
    });
    builder.add_edge(source, target, graph_detail::stored_edge_kind(kind), path);
  }
  if (paths.error) return fail(*paths.error);
  return {};
}

}  // namespace

Result<CodeGraph, DbError> load_graph(Database& db, int64_t repo_id) {
  GraphBuilder builder;
  if (auto read = read_nodes(db, repo_id, builder); !read) return fail(read.error());
  if (auto read = read_edges(db, repo_id, builder); !read) return fail(read.error());
  CodeGraph graph = builder.finish();
  // The resolution tables and the edge paths are freed now, in blocks among the graph's own:
  // their pages go back rather than stay resident beside the graph.
  heap::release_free_memory();
  return graph;
}

}  // namespace tw
