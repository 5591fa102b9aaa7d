// `trace_error`: a pasted error report resolved to code: each file:line reference with the
// smallest symbol holding its line (or the frame's function by name, with the code at the line
// when its stored span lies elsewhere), then the full-text hits of the whole text.
#include "tw/mcp/arguments.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/error_trace.h"

#include "shared/agent_files.h"

#include <fmt/format.h>
#include <optional>

namespace tw::mcp {
namespace {

std::string location_lines(const ToolContext& ctx,
                           const std::vector<error_trace::ResolvedLocation>& locations) {
  std::string out = "### Resolved Locations\n\n";
  // Opened on first use: only a frame whose symbol does not hold its line reads its file.
  std::optional<Result<search::RepoFiles>> files;
  for (const error_trace::ResolvedLocation& location : locations) {
    if (!location.node && !location.unmatched_name.empty()) {
      out += fmt::format("- **{}** (the line matched no symbol named `{}`)\n",
                         error_trace::written_reference(location), location.unmatched_name);
      continue;
    }
    if (!location.node) {
      out += fmt::format("- **{}** (no matching symbol found)\n",
                         error_trace::written_reference(location));
      continue;
    }
    const error_trace::MatchedNode& node = *location.node;
    const bool holds = error_trace::holds_line(location);
    out += fmt::format("- **{}** -> `{}` ({}, L{}-L{}{})\n  Signature: `{}`\n",
                       error_trace::written_reference(location), node.fqn, node.kind,
                       node.start_line, node.end_line,
                       holds ? "" : error_trace::span_elsewhere_note(location), node.signature);
    // The frame ran another definition of its function than the stored one (a name defined
    // twice): the code at its line, from the file.
    if (!holds && !location.stored_file.empty()) {
      if (!files) files.emplace(agent_repo_files(ctx.root(), ctx.config()));
      if (*files) out += error_trace::lines_around(**files, location.stored_file, location.line);
    }
    out += "\n";
  }
  return out;
}

std::string fts_lines(const std::vector<error_trace::FtsHit>& hits) {
  std::string out = "### Related Symbols (FTS)\n\n";
  for (const error_trace::FtsHit& hit : hits) {
    out += fmt::format("- `{}` (score: {})\n", hit.fqn, cli::report::fixed(hit.score, 2));
  }
  return out;
}

}  // namespace

ToolOutcome tool_trace_error(const ToolContext& ctx, const Json& arguments) {
  const std::string error = args::get_string(arguments, "error").value_or("");
  const error_trace::ErrorTraceResult result =
      error_trace::resolve_error(error, ctx.symbols(), ctx.db(), ctx.repo_id());

  std::string out = "## Error Trace Analysis\n\n";
  if (result.locations.empty() && result.fts_hits.empty()) {
    return out + "_No code locations could be resolved from the error._\n";
  }
  if (!result.locations.empty()) out += location_lines(ctx, result.locations);
  if (!result.fts_hits.empty()) out += fts_lines(result.fts_hits);
  return out;
}

}  // namespace tw::mcp
