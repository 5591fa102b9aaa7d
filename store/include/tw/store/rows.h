// The store's row interface: a repository's node and edge rows streamed, each decoded once, to a
// reader that keeps its own form of them (the graph's symbol table), and the decoders of the
// stored kind and language texts. A row's texts are views into the statement's current row, valid
// during the callback only. Each call reads through the connection it is given, on the caller's
// thread; the rows come in the order the engine gives them (no sort).
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/store/db.h"
#include "tw/store/error.h"
#include "tw/store/params_json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::store::rows {

/// One node row as a symbol reader takes it; its file's path and language come with the file.
struct NodeRow {
  int64_t id = 0;
  int64_t file_id = 0;
  std::string_view fqn;
  std::string_view name;
  std::string_view signature;
  std::string_view body_hash;
  std::optional<std::string_view> docstring;
  std::optional<std::string_view> return_type;
  std::optional<std::string_view> layer;
  /// The parameters of its params_json text (none without one).
  std::span<const nodes::ParamView> params;
  NodeKind kind = NodeKind::Function;
  Span span;
  uint32_t line_count = 0;
  uint32_t complexity = 0;
  bool is_exported = false;
};

/// One edge row as a relation reader takes it; a NULL path reads as the empty text.
struct EdgeRow {
  int64_t id = 0;
  std::string_view source;
  std::string_view target;
  /// The stored word of the edge's kind.
  std::string_view kind;
  std::string_view file_path;
};

using NodeSink = std::function<void(const NodeRow&)>;
using EdgeSink = std::function<void(const EdgeRow&)>;

/// Which of a repository's node rows a scan gives, by row id: all of them, those up to `middle`
/// or those above it (two halves read on two connections at once).
struct NodeRange {
  enum class Part { All, Lower, Upper };
  Part part = Part::All;
  int64_t middle = 0;
};

/// The number of node (edge) rows of the repository, for reserving room before a scan.
Result<size_t, DbError> count_nodes(Database& db, int64_t repo_id);
Result<size_t, DbError> count_edges(Database& db, int64_t repo_id);
/// The row id halfway between the first and the last node row (0 without rows).
Result<int64_t, DbError> middle_node_rowid(Database& db);

/// Every node row of the repository in `range`, in row order when the file holds one repository.
Result<void, DbError> scan_nodes(Database& db, int64_t repo_id, NodeRange range,
                                 const NodeSink& each);
/// The node rows of each of the files (by row id), file after file.
Result<void, DbError> nodes_of_files(Database& db, std::span<const int64_t> file_ids,
                                     const NodeSink& each);
/// Every edge row of the repository, in row order when the file holds one repository.
Result<void, DbError> scan_edges(Database& db, int64_t repo_id, const EdgeSink& each);
/// The edge rows stored under each of the paths, path after path.
Result<void, DbError> edges_of_files(Database& db, int64_t repo_id,
                                     std::span<const std::string> paths, const EdgeSink& each);

/// The kind of a stored node kind text; an unknown text (a newer or damaged index) is a function,
/// with a warning under `log_target`.
NodeKind stored_node_kind(std::string_view text, std::string_view log_target);
/// The kind of a stored edge kind text; an unknown text is a call, with a warning.
EdgeKind stored_edge_kind(std::string_view text, std::string_view log_target);
/// The language of a stored language text; an unknown text is TypeScript, with a warning.
Language stored_language(std::string_view text, std::string_view log_target);

}  // namespace tw::store::rows
