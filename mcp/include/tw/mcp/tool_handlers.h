// The tool handlers: free functions of a tool context and the call's arguments, one per tool that
// "tools/call" serves (the tool table in server/tool_table.cpp names each one). A handler gives
// Markdown text or the error text of a failing call; the bounds, argument checks and statistics
// of a call are applied around it by the server, so a handler takes the required arguments its
// row names as given.
#pragma once

#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/tool_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp {

/// The `context` tool: an error report to the debug context, a review request with files to
/// the review context, any other task to the task context.
ToolOutcome router_context(const ToolContext& ctx, const Json& arguments);
/// The `search` tool: a pattern told in plain words to the pattern tool, else the symbol search.
ToolOutcome router_search(const ToolContext& ctx, const Json& arguments);
/// The `navigate` tool: one of the navigation tools, or the onboarding or audit report.
ToolOutcome router_navigate(const ToolContext& ctx, const Json& arguments);
/// The `status` tool: the index status, or with "detail": "full" the full report.
ToolOutcome router_status(const ToolContext& ctx, const Json& arguments);
/// The `remember` tool: saves, recalls or lists observations through the memory tools.
ToolOutcome router_remember(const ToolContext& ctx, const Json& arguments);
/// "content" when a `remember` call searches for its content (any action but saving), else empty.
std::string_view remember_searched_text(const Json& arguments);

// The context tools: packs for a task, an error report, a review, a query, and the full source
// of a file or of some of its symbols.
ToolOutcome tool_run_pipeline(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_context_for_task(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_continue_context(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_context_for_debug(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_context_for_review(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_get_context_capsule(const ToolContext& ctx, const Json& arguments);

// Index status and statistics (tools_stats/). The tools without arguments ignore them.
ToolOutcome tool_index_status(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_codebase_stats(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_gain(const ToolContext& ctx, const Json& arguments);
/// `gain` for this session alone or for all time.
ToolOutcome token_savings(const ToolContext& ctx, bool session_only);
/// Files and symbols worth reading for a task, with related observations and next steps.
ToolOutcome tool_suggest_context(const ToolContext& ctx, const Json& arguments);
/// Complex, poorly documented functions; never fails.
ToolOutcome tool_tribal_knowledge(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_improve_rules(const ToolContext& ctx, const Json& arguments);

// Session memory (tools_memory/).
ToolOutcome tool_save_observation(const ToolContext& ctx, const Json& arguments);
/// `save_observation` of `content` with its type and linked symbols, refused past the bounds.
ToolOutcome save_observation(const ToolContext& ctx, const std::string& type,
                             const std::string& content, const std::vector<std::string>& symbols);
ToolOutcome tool_search_memory(const ToolContext& ctx, const Json& arguments);
/// `search_memory`: at most `max_results` observations matching `query`.
ToolOutcome search_memory(const ToolContext& ctx, const std::string& query, uint64_t max_results,
                          bool include_stale);
ToolOutcome tool_get_session_context(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_query_history(const ToolContext& ctx, const Json& arguments);
/// `query_history`: the latest `limit` recorded tool calls, of this session or of all.
ToolOutcome query_history(const ToolContext& ctx, uint64_t limit, bool session_only);

// Search tools (tools_search/).
/// A pasted error report resolved to the symbols its file:line references point at.
ToolOutcome tool_trace_error(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_batch_search(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_find_patterns(const ToolContext& ctx, const Json& arguments);
/// `find_patterns` for a pattern told in plain words, at most `limit` symbols.
ToolOutcome find_patterns(const ToolContext& ctx, const std::string& pattern, uint64_t limit);
ToolOutcome tool_search_symbols(const ToolContext& ctx, const Json& arguments);
/// `search_symbols`: at most `limit` symbols (of `kind` when given) named with the prefix
/// `query`, else full-text hits, else spelling suggestions.
ToolOutcome search_symbols(const ToolContext& ctx, const std::string& query,
                           const std::optional<std::string>& kind, uint64_t limit);
ToolOutcome tool_find_duplicates(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_related_symbols(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_find_similar_code(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_find_error_handlers(const ToolContext& ctx, const Json& arguments);

// Reading tools: skeletons of several files, a file's symbol table, several files' tables with
// the dependencies between them, one symbol with its callers, callees and siblings, and one file
// within a token budget.
ToolOutcome tool_get_skeleton(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_get_file_summary(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_batch_file_summary(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_expand_context(const ToolContext& ctx, const Json& arguments);
/// Reads one file within a token budget: the symbols matching a query in full, the others as
/// one-line skeletons, or the file's skeleton without a query.
ToolOutcome tool_smart_read(const ToolContext& ctx, const Json& arguments);

// Navigation tools: code smells, dead code, the impact graph around a symbol, a call path
// between two symbols and the architecture overview.
ToolOutcome tool_detect_smells(const ToolContext& ctx, const Json& arguments);
ToolOutcome tool_find_dead_code(const ToolContext& ctx, const Json& arguments);
/// `find_dead_code` with its arguments read.
ToolOutcome dead_code(const ToolContext& ctx, bool exclude_exported, bool exclude_tests,
                      uint64_t limit);
ToolOutcome tool_get_impact_graph(const ToolContext& ctx, const Json& arguments);
/// `get_impact_graph` around the symbol a name stands for; `direction` "in", "incoming", "out",
/// "outgoing" or anything else for both.
ToolOutcome impact_graph(const ToolContext& ctx, const std::string& symbol, uint64_t depth,
                         const std::string& direction);
ToolOutcome tool_trace_execution_path(const ToolContext& ctx, const Json& arguments);
/// `trace_execution_path` between the symbols two names stand for.
ToolOutcome execution_path(const ToolContext& ctx, const std::string& from, const std::string& to,
                           uint64_t max_depth);
ToolOutcome tool_get_architecture_overview(const ToolContext& ctx, const Json& arguments);
/// `get_architecture_overview` with or without its cycles section.
ToolOutcome architecture_overview(const ToolContext& ctx, bool show_cycles);

}  // namespace tw::mcp
