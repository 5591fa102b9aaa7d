// ServerState: what the tool handlers of one server run read and keep between calls (the index
// database, the symbols and the ranked graph, the configuration, the session memory and the
// caches), and its opening over one repository, which the server's start and the tests share.
// Owned by the server (or a test), which keeps it in step with the index between requests;
// handlers reach it through a `ToolContext`. Used on the serving thread only.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/mcp/ranking_cache.h"
#include "tw/mcp/reindexer.h"
#include "tw/mcp/tool_context.h"
#include "tw/memory/session.h"
#include "tw/store/db.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tw::mcp {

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

/// The state of one repository opened for its handlers, with the reindexer that keeps it in step
/// with the files.
struct OpenedState {
  /// Kept at one address, so that a `ToolContext` over it stays valid when this moves.
  std::unique_ptr<ServerState> state;
  Reindexer reindexer;
  /// Why no index can be used, when the state was opened without one; empty otherwise.
  std::string no_index_reason;
  /// Why nothing of the session is kept, when the index and the memory live in memory only;
  /// empty otherwise.
  std::string nothing_kept_reason;
};

/// Loads the configuration, creates the data folder, opens index.db and registers the
/// repository, starts the watcher (before the index run, so that edits made while a large
/// repository is indexed are not lost), runs the start-up index run when `auto_index` is on,
/// builds the graph with PageRank and opens the session. The first error ends the open, but a
/// memory.db that cannot be used only leaves the state without memory (one warning), and where no
/// index can be made, written or used the state opens without one (`no_index_reason` says why).
Result<OpenedState> open_state(const std::filesystem::path& root);

}  // namespace tw::mcp
