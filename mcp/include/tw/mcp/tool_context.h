// ToolContext: what a tool handler may read and keep between calls of one server run (the index
// database, the symbol table, the graph, the configuration, the session and the caches), handed
// to each handler with its arguments. A thin view of the server; copy it freely.
#pragma once

#include "tw/core/config.h"
#include "tw/core/types.h"
#include "tw/mcp/server.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace tw::mcp {

class ToolContext {
 public:
  explicit ToolContext(McpServer& server) : server_(&server) {}

  Database& db() const { return server_->db_; }
  const CodeGraph& graph() const { return server_->graph_; }
  /// The graph for the context pipeline, which takes it writable.
  CodeGraph& mutable_graph() const { return server_->graph_; }
  const SymbolTable& symbols() const { return server_->symbols_; }
  const Config& config() const { return server_->config_; }
  const CompiledLayers& compiled_layers() const { return server_->compiled_layers(); }
  const std::filesystem::path& root() const { return server_->root_; }
  /// The session's memory, or why there is none (the memory database could not be used).
  Result<memory::SessionManager*> session() const { return server_->session_memory(); }
  int64_t repo_id() const { return server_->repo_id_; }

  Result<Resolution> resolve_symbol_choice(std::string_view name) const {
    return server_->resolve_symbol_choice(name);
  }
  Result<std::string> resolve_symbol(std::string_view name) const {
    return server_->resolve_symbol(name);
  }

  /// FQNs and file paths the context tools delivered.
  const std::set<std::string>& delivered() const { return server_->delivered_; }
  void set_delivered(std::set<std::string> delivered) const {
    server_->set_delivered(std::move(delivered));
  }
  /// The standard skeleton of a file's text (`path` root-relative), kept for reuse while the file
  /// holds that same text.
  std::string standard_skeleton(std::string_view path, const std::string& text,
                                Language language) const;
  RankingCache& rankings() const { return server_->rankings_; }
  /// Skeletons by (root-relative file path, detail); emptied after each re-index.
  SkeletonCache& skeleton_cache() const { return server_->skeleton_cache_; }
  /// Reports drawn from the index and the graph alone, kept until the next index run.
  IndexReports& index_reports() const { return server_->index_reports_; }

 private:
  McpServer* server_;
};

}  // namespace tw::mcp
