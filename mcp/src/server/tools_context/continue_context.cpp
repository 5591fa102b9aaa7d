// continue_context: the whole source of a file, or the full source of some of its symbols. The
// file is read once per call, through the file access.
#include "tw/core/tokens.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/capsule.h"
#include "tw/search/repo_files.h"
#include "tw/store/nodes.h"

#include "context_support.h"

#include <fmt/format.h>

namespace tw::mcp {

ToolOutcome tool_continue_context(const ToolContext& ctx, const Json& arguments) {
  const std::string file = args::get_string(arguments, "file").value_or("");
  auto files = context_tools::repo_files(ctx);
  if (!files) return fail(search::read_failure(file, files.error()));
  // "./src/a.ts" and an absolute path inside the root name the stored "src/a.ts".
  const std::string relative = files->normalize(file);
  auto text = files->read_text(relative);
  if (!text) return fail(search::read_failure(file, text.error()));

  const std::vector<std::string> symbols =
      context_tools::string_list(arguments, "symbols").value_or(std::vector<std::string>());
  if (symbols.empty()) {
    return fmt::format("## Full Source: `{}`\n\n~{} tokens\n\n```\n{}\n```\n", file,
                       estimate_tokens(*text), *text);
  }
  auto nodes = store::nodes::get_nodes_by_file_path(ctx.db(), ctx.repo_id(), relative);
  if (!nodes) return fail(to_error(nodes.error()));
  std::string out = fmt::format("## Expanded Symbols in `{}`\n\n", file);
  for (const std::string& symbol : symbols) {
    for (const CodeNode& node : *nodes) {
      if (node.name != symbol && node.fqn.text.find(symbol) == std::string::npos) continue;
      const std::string_view source = capsule::node_span(node, *text);
      out += fmt::format("### `{}` ({}, L{}-L{}) ~{} tokens\n```\n{}\n```\n\n", node.fqn.text,
                         to_string(node.kind), node.span.start_row + 1, node.span.end_row + 1,
                         estimate_tokens(source), source);
    }
  }
  return out;
}

}  // namespace tw::mcp
