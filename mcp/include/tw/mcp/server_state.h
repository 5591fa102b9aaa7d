// ServerState: what the tool handlers of one server run read and keep between calls (the index
// database, the symbols and the ranked graph, the configuration, the session memory and the
// caches). Owned by the server, which keeps it in step with the index between requests; handlers
// reach it through a `ToolContext`. Used on the serving thread only.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/mcp/ranking_cache.h"
#include "tw/memory/session.h"
#include "tw/store/db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tw::mcp {

/// A skeleton with the status of the file it was made from and the hash of that text: an entry
/// whose file has changed since is made again, also without a watcher.
struct CachedSkeleton {
  /// None when the skeleton was made from a text read elsewhere.
  std::optional<safe_file::FileStatus> file;
  /// BLAKE3 of the source text the skeleton was made from.
  std::string source_hash;
  std::string text;
};
/// Skeletons by (root-relative file path, detail).
using SkeletonCache = std::map<std::pair<std::string, SkeletonDetail>, CachedSkeleton>;
/// Reports by tool name.
using IndexReports = std::map<std::string, std::string, std::less<>>;

struct ServerState {
  Database db;
  int64_t repo_id = 0;
  /// The repository's canonical folder.
  std::filesystem::path root;
  Config config;
  /// The configuration's layer globs, compiled on first use: the configuration never changes.
  std::optional<CompiledLayers> compiled_layers;
  /// The symbols and the relation rows the graph is built from, kept in step with the index by
  /// each re-index.
  SymbolTable symbols;
  CodeGraph graph;
  /// Without it the server serves every tool but the memory tools, and records no statistics.
  Result<memory::SessionManager> session;
  /// Emptied after each re-index.
  SkeletonCache skeleton_cache;
  /// FQNs and file paths the context tools delivered; a re-index keeps them.
  std::set<std::string> delivered;
  /// The context tools' search rankings, emptied by each index run.
  RankingCache rankings;
  /// Reports drawn from the index and the graph alone (by tool name), kept until the next index
  /// run: on a large repository each reads every symbol.
  IndexReports index_reports;
};

}  // namespace tw::mcp
