// ToolContext: what a tool handler may read and keep between calls of one server run (the index
// database, the symbol table, the graph, the configuration, the session and the caches), handed
// to each handler with its arguments. A thin view of the server's state; copy it freely.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/server.h"
#include "tw/mcp/server_state.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace tw::mcp {

class ToolContext {
 public:
  explicit ToolContext(ServerState& state) : state_(&state) {}
  /// The view of a server's own state.
  explicit ToolContext(McpServer& server) : state_(&server.tool_state()) {}

  Database& db() const { return state_->db; }
  const CodeGraph& graph() const { return state_->graph; }
  /// The graph for the context pipeline, which takes it writable.
  CodeGraph& mutable_graph() const { return state_->graph; }
  const SymbolTable& symbols() const { return state_->symbols; }
  const Config& config() const { return state_->config; }
  /// The configuration's layer globs, compiled on first use.
  const CompiledLayers& compiled_layers() const {
    if (!state_->compiled_layers) state_->compiled_layers = state_->config.rules.compile_layers();
    return *state_->compiled_layers;
  }
  const std::filesystem::path& root() const { return state_->root; }
  /// The session's memory, or why there is none: a Database error "Memory is unavailable: " and
  /// what stood in its way (naming the file) when memory.db could not be used at start.
  Result<memory::SessionManager*> session() const {
    if (!state_->session) return fail(state_->session.error());
    return &*state_->session;
  }
  int64_t repo_id() const { return state_->repo_id; }

  /// The graph FQN a name written by an agent stands for, by `resolve_name`, with the other
  /// symbols of the same rank. A name that stands for none gives
  /// "Symbol '{}' not found. Try a more specific name." (NodeNotFound).
  Result<name_resolution::Resolution> resolve_symbol_choice(std::string_view name) const {
    return name_resolution::resolve_symbol_choice(state_->graph, state_->symbols, name);
  }
  /// The FQN alone of `resolve_symbol_choice`.
  Result<std::string> resolve_symbol(std::string_view name) const {
    return name_resolution::resolve_symbol(state_->graph, state_->symbols, name);
  }

  /// FQNs and file paths the context tools delivered.
  const std::set<std::string>& delivered() const { return state_->delivered; }
  void set_delivered(std::set<std::string> delivered) const {
    state_->delivered = std::move(delivered);
  }
  /// The standard skeleton of a file's text (`path` root-relative), kept for reuse while the file
  /// holds that same text.
  std::string standard_skeleton(std::string_view path, const std::string& text,
                                Language language) const;
  RankingCache& rankings() const { return state_->rankings; }
  /// Skeletons by (root-relative file path, detail); emptied after each re-index.
  SkeletonCache& skeleton_cache() const { return state_->skeleton_cache; }
  /// Reports drawn from the index and the graph alone, kept until the next index run.
  IndexReports& index_reports() const { return state_->index_reports; }

 private:
  ServerState* state_;
};

}  // namespace tw::mcp
