/*
 * Summarises files from the node store: a table of each file's symbols, and, for the batch tool,
 * the dependency edges between the given files if asked. Each path the agent gives is turned into
 * a stored path, checked against the read gate, then looked up in the store, and a store error
 * fails the call. The batch tool keeps the nodes of each answered file in a map. The cross-file
 * pass walks their outgoing edges and keeps only those that land in another file of the batch.
 */
#include "tw/core/table_cell.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/repo_files.h"
#include "tw/store/nodes.h"

#include "server/agent_path.h"

#include <fmt/format.h>
#include <map>
#include <vector>

namespace tw::mcp {
namespace {

using table::table_cell;

constexpr std::string_view kTableHeader =
    "| Kind | Name | Line | Signature |\n|------|------|------|-----------|\n";

// The exported marker follows the kind. The signature cell is bounded by max_chars: 80 for one
// file, 60 in a batch.
void append_row(std::string& out, const CodeNode& node, std::string_view exported,
                size_t max_chars) {
  out +=
      fmt::format("| {}{} | `{}` | L{}-L{} | `{}` |\n", to_string(node.kind),
                  node.is_exported ? exported : "", table_cell(node.name), node.span.start_row + 1,
                  node.span.end_row + 1, table_cell(node.signature, max_chars));
}

}  // namespace

ToolOutcome tool_get_file_summary(const ToolContext& ctx, const Json& arguments) {
  const std::string file = args::get_string(arguments, "file").value_or("");
  // The gate is asked with both the given path and the stored path.
  const std::string stored = stored_path(ctx.root(), file);
  if (auto skipped =
          search::skipped_file(index::read_gate(ctx.root(), ctx.config()), file, stored)) {
    return fail(search::skipped_error(std::move(*skipped)));
  }
  auto nodes = store::nodes::get_nodes_by_file_path(ctx.db(), ctx.repo_id(), stored);
  if (!nodes) return fail(to_error(nodes.error()));
  // An empty result is not an error: the file may simply not be indexed.
  if (nodes->empty()) return fmt::format("No symbols found in file '{}'. Is it indexed?", file);
  std::string out =
      fmt::format("## File Summary: `{}`\n\n{} symbols found\n\n", file, nodes->size());
  out += kTableHeader;
  for (const CodeNode& node : *nodes) append_row(out, node, " (exported)", 80);
  return out;
}

ToolOutcome tool_batch_file_summary(const ToolContext& ctx, const Json& arguments) {
  const Json& files = args::get_list(arguments, "files");
  // By default the batch shows signatures and leaves out dependencies.
  const bool signatures = args::get_flag(arguments, "include_signatures").value_or(true);
  const bool dependencies = args::get_flag(arguments, "include_dependencies").value_or(false);

  std::string out = fmt::format("## Batch File Summary ({} files)\n\n", files.size());
  // Ordered by path, so that the dependency lines come in the same order on every call.
  std::map<std::string, std::vector<CodeNode>, std::less<>> kept;
  const ReadGate gate = index::read_gate(ctx.root(), ctx.config());
  for (const Json& element : files) {
    // One element that is not a string fails the whole call, even after earlier files were
    // rendered.
    if (!element.is_string()) return fail(Error::invalid_argument("File path must be a string"));
    const std::string given = element.get<std::string>();
    const std::string path = stored_path(ctx.root(), given);
    if (auto skipped = search::skipped_file(gate, given, path)) {
      // A gated file adds its reason and takes no part in the dependency pass.
      out += *skipped + "\n\n";
      continue;
    }
    auto nodes = store::nodes::get_nodes_by_file_path(ctx.db(), ctx.repo_id(), path);
    if (!nodes) return fail(to_error(nodes.error()));
    out += fmt::format("### `{}` ({} symbols)\n\n", path, nodes->size());
    // A file with no symbols is not kept, so it cannot appear in a dependency line.
    if (nodes->empty()) {
      out += "_No symbols found. Is this file indexed?_\n\n";
      continue;
    }
    if (signatures) {
      out += kTableHeader;
      for (const CodeNode& node : *nodes) append_row(out, node, " (exp)", 60);
    } else {
      for (const CodeNode& node : *nodes) {
        out += fmt::format("- `{}` ({}) L{}\n", node.name, to_string(node.kind),
                           node.span.start_row + 1);
      }
    }
    out += "\n";
    // A path given twice is rendered twice but kept once.
    kept.insert_or_assign(path, std::move(*nodes));
  }
  if (!dependencies) return out;

  out += "### Cross-File Dependencies\n\n";
  bool any = false;
  for (const auto& [path, nodes] : kept) {
    for (const CodeNode& node : nodes) {
      // With files a and b, an edge from a to b is listed. An edge from a to a, or to a file
      // outside the batch, is dropped, as is any target with no symbol.
      for (const FQN& target : ctx.graph().outgoing(node.fqn.text)) {
        const Symbol* found = ctx.symbols().find(target.text);
        if (found == nullptr) continue;
        const std::string_view target_file = found->file_path;
        if (target_file == path || !kept.contains(target_file)) continue;
        out += fmt::format("- `{}` (`{}`) -> `{}` (`{}`)\n", node.fqn.text, path, target.text,
                           target_file);
        any = true;
      }
    }
  }
  // Said only when no edge passed the filter, including when no file was kept.
  if (!any) out += "_No cross-file dependencies between the given files._\n";
  return out;
}

}  // namespace tw::mcp
