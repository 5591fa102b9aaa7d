// The memory tools: save an observation, recall observations by full-text search, list the
// running session's observations and the auto-captured history.
#include "tw/core/try.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/bounds.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/memory/session.h"

#include "server/tools_memory/memory_arguments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tw::mcp {
namespace {

// An empty list formats as an empty string; search_memory prints it as is after "Symbols:", while
// query_history substitutes "none".
std::string joined(const std::vector<std::string>& symbols) {
  return fmt::format("{}", fmt::join(symbols, ", "));
}

}  // namespace

// A missing content becomes an empty string, and bounds::observation_refusal decides whether that
// is accepted; the type defaults to "insight" and non-string linked symbols are dropped.
ToolOutcome tool_save_observation(const ToolContext& ctx, const Json& arguments) {
  const std::string content = args::get_string(arguments, "content").value_or("");
  return save_observation(ctx, args::get_string(arguments, "type").value_or("insight"), content,
                          args::get_string_list(arguments, "linked_symbols"));
}

ToolOutcome save_observation(const ToolContext& ctx, const std::string& type,
                             const std::string& content, const std::vector<std::string>& symbols) {
  // Bounds are checked before the session is opened, so an oversized request fails without
  // touching the session; the refusal text becomes the invalid-argument message.
  if (std::string refusal = bounds::observation_refusal(content, symbols.size());
      !refusal.empty()) {
    return fail(Error::invalid_argument(std::move(refusal)));
  }
  TW_TRY(session, ctx.session());
  const auto id = session->save_observation(type, content, symbols);
  if (!id) return fail(to_error(id.error()));
  // For example "Observation saved (id: 7, type: insight, linked: 2 symbols)"; the count is of the
  // names passed, not of any checked against the index.
  return fmt::format("Observation saved (id: {}, type: {}, linked: {} symbols)", *id, type,
                     symbols.size());
}

ToolOutcome tool_search_memory(const ToolContext& ctx, const Json& arguments) {
  const std::string query = args::get_string(arguments, "query").value_or("");
  // Defaults are ten results with stale observations left out.
  return search_memory(ctx, query, args::get_count(arguments, "max_results").value_or(10),
                       args::get_flag(arguments, "include_stale").value_or(false));
}

ToolOutcome search_memory(const ToolContext& ctx, const std::string& query, uint64_t max_results,
                          bool include_stale) {
  TW_TRY(session, ctx.session());
  const auto found = session->search_memory(query, max_results, include_stale);
  if (!found) return fail(to_error(found.error()));
  if (found->observations.empty()) return std::string("No matching observations found.");
  // The heading shows the total the search reports, which is not taken from the number of lines
  // printed below.
  std::string out = fmt::format("## Memory Search ({} results)\n\n", found->total);
  for (const memory::Observation& obs : found->observations) {
    out += fmt::format("- **[{}]**{} {}\n  _{}_ | Symbols: {}\n", obs.obs_type,
                       obs.is_stale ? " **[STALE]**" : "", obs.content, obs.created_at,
                       joined(obs.linked_symbols));
  }
  return out;
}

ToolOutcome tool_get_session_context(const ToolContext& ctx, const Json& arguments) {
  TW_TRY(session, ctx.session());
  // Defaults leave stale observations out and list at most 20.
  const auto listed =
      session->get_session_observations(args::get_flag(arguments, "include_stale").value_or(false),
                                        args::get_count(arguments, "max_results").value_or(20));
  if (!listed) return fail(to_error(listed.error()));
  if (listed->empty()) return std::string("No observations in current session.");
  std::string out = fmt::format("## Session Context ({} observations)\n\nSession ID: `{}`\n\n",
                                listed->size(), session->session_id());
  for (const memory::Observation& obs : *listed) {
    out += fmt::format("- **[{}]**{} {}\n  _{}_\n", obs.obs_type, obs.is_stale ? " [STALE]" : "",
                       obs.content, obs.created_at);
  }
  return out;
}

ToolOutcome tool_query_history(const ToolContext& ctx, const Json& arguments) {
  return query_history(ctx, args::get_count(arguments, "limit").value_or(20),
                       args::get_flag(arguments, "session_only").value_or(true));
}

ToolOutcome query_history(const ToolContext& ctx, uint64_t limit, bool session_only) {
  TW_TRY(session, ctx.session());
  // Either source is filtered below to auto-captured entries, so saved observations never appear
  // here. The limit applies before that filter: 20 session observations with 5 auto-captured ones
  // give 5 entries.
  const auto listed = session_only
                          ? session->get_session_observations(/*include_stale=*/true, limit)
                          : session->get_auto_captured_history(limit);
  if (!listed) return fail(to_error(listed.error()));
  std::vector<const memory::Observation*> kept;
  for (const memory::Observation& obs : *listed) {
    if (obs.auto_captured) kept.push_back(&obs);
  }
  if (kept.empty()) return std::string("No tool call history found.");
  std::string out = fmt::format("## Query History ({} entries)\n\n", kept.size());
  for (const memory::Observation* obs : kept) {
    // An entry with no linked symbols shows "none" rather than an empty field.
    out += fmt::format("- **{}** | `{}`\n  Symbols: {}\n\n", obs->created_at, obs->content,
                       obs->linked_symbols.empty() ? "none" : joined(obs->linked_symbols));
  }
  return out;
}

}  // namespace tw::mcp
