/*
 * Gives tool handlers their view of one repository's server state. Every accessor goes through
 * `state_` to the `ServerState` it points at, so a handler sees whatever the latest re-index and
 * earlier calls left there. The methods are const only on the context itself. The graph, caches,
 * rankings and delivered set they hand out can still be changed through them.
 */
#include "tw/mcp/tool_context.h"

#include "server/server_state.h"

#include <utility>

namespace tw::mcp {

Database& ToolContext::db() const { return state_->db; }

const CodeGraph& ToolContext::graph() const { return state_->graph; }

CodeGraph& ToolContext::mutable_graph() const { return state_->graph; }

const SymbolTable& ToolContext::symbols() const { return state_->symbols; }

const Config& ToolContext::config() const { return state_->config; }

// Compiles the layers on the first call and keeps the result in the state, so later calls reuse
// it.
const CompiledLayers& ToolContext::compiled_layers() const {
  if (!state_->compiled_layers) state_->compiled_layers = state_->config.rules.compile_layers();
  return *state_->compiled_layers;
}

const std::filesystem::path& ToolContext::root() const { return state_->root; }

// When the session failed to open, every call returns its stored error instead of a pointer.
Result<memory::SessionManager*> ToolContext::session() const {
  if (!state_->session) return fail(state_->session.error());
  return &*state_->session;
}

int64_t ToolContext::repo_id() const { return state_->repo_id; }

Result<name_resolution::Resolution> ToolContext::resolve_symbol_choice(
    std::string_view name) const {
  return name_resolution::resolve_symbol_choice(state_->graph, state_->symbols, name);
}

Result<std::string> ToolContext::resolve_symbol(std::string_view name) const {
  return name_resolution::resolve_symbol(state_->graph, state_->symbols, name);
}

const std::set<std::string>& ToolContext::delivered() const { return state_->delivered; }

// Replaces the whole set, so callers pass everything they want kept, not only what they add.
void ToolContext::set_delivered(std::set<std::string> delivered) const {
  state_->delivered = std::move(delivered);
}

RankingCache& ToolContext::rankings() const { return state_->rankings; }

SkeletonCache& ToolContext::skeleton_cache() const { return state_->skeleton_cache; }

IndexReports& ToolContext::index_reports() const { return state_->index_reports; }

}  // namespace tw::mcp
