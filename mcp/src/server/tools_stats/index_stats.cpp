// `index_status` (counts and configuration) and `codebase_stats` (files, symbols, PageRank leaders
// and largest functions).
#include "tw/core/config.h"
#include "tw/core/language.h"
#include "tw/core/table_cell.h"
#include "tw/core/test_path.h"
#include "tw/core/text.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"

#include "server/tools_stats/counts.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <span>
#include <vector>

namespace tw::mcp {
namespace {

// Keyed by the printed language name from `to_string`; both `index_status` and `codebase_stats`
// rank this map with `stats::by_count` before printing it.
std::map<std::string, uint64_t> files_per_language(const std::vector<FileEntry>& files) {
  std::map<std::string, uint64_t> counts;
  for (const FileEntry& file : files) ++counts[std::string(to_string(file.language))];
  return counts;
}

// `symbols` and `graph_edges` are passed in, not read here. Size is whole KiB rounded down, so
// 1536 bytes shows as 1 KB.
std::string overview(const std::vector<FileEntry>& files, size_t symbols, size_t graph_edges) {
  uint64_t lines = 0;
  uint64_t bytes = 0;
  uint64_t tests = 0;
  for (const FileEntry& file : files) {
    lines += file.line_count;
    bytes += file.byte_size;
    if (test_path::is_test_path(file.path)) ++tests;
  }
  // An empty index gives 0 rather than dividing by zero. 3 test files out of 8 gives 37.5, which
  // `fixed(share, 0)` prints with no decimals.
  const double share =
      files.empty() ? 0.0 : static_cast<double>(tests) / static_cast<double>(files.size()) * 100.0;
  return fmt::format(
      "### Overview\n- **Files**: {}\n- **Total lines**: {}\n- **Total size**: {} KB\n"
      "- **Symbols**: {}\n- **Graph edges**: {}\n- **Test files**: {} ({}%)\n\n",
      files.size(), lines, bytes / 1024, symbols, graph_edges, tests, cli::report::fixed(share, 0));
}

// One markdown row per entry, in the order `stats::by_count` returns. Names go through
// `table_cell` so they cannot break the table; counts are printed bare.
std::string count_table(const std::map<std::string, uint64_t>& counts) {
  std::string out;
  for (const auto& [name, count] : stats::by_count(counts)) {
    out += fmt::format("| {} | {} |\n", table::table_cell(name), count);
  }
  return out;
}

// The ten highest PageRank scores, ties by FQN; a duplicated FQN is listed once.
std::string pagerank_rows(const CodeGraph& graph) {
  std::vector<std::pair<std::string_view, double>> ranked;
  // Stops at the smaller of the node count and the PageRank vector's length, so a score vector
  // shorter than the graph is never read past its end. Nodes for which `is_indexed` is false are
  // skipped.
  for (NodeId node = 0; node < graph.node_count() && node < graph.pagerank.size(); ++node) {
    if (graph.is_indexed(node)) ranked.emplace_back(graph.fqn_of(node), graph.pagerank[node]);
  }
  // Only the first `shown` entries are put in order, and the rest are left unspecified. Higher
  // score comes first, then the smaller FQN: scores 0.3, 0.5, 0.5 on a, c, b give b, c, a.
  const size_t shown = std::min<size_t>(ranked.size(), 10);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                    ranked.end(), [](const auto& a, const auto& b) {
                      if (a.second != b.second) return a.second > b.second;
                      return a.first < b.first;
                    });
  std::string out;
  for (size_t i = 0; i < shown; ++i) {
    // The FQN is a view into the graph. It is made valid UTF-8 before cell escaping, and the score
    // is printed with six decimals.
    out += fmt::format("| `{}` | {} |\n", table::table_cell(text::to_valid_utf8(ranked[i].first)),
                       cli::report::fixed(ranked[i].second, 6));
  }
  return out;
}

// The ten longest functions and methods, ties by FQN, then path.
std::string largest_function_rows(std::span<const Symbol> nodes) {
  // Holds pointers into `nodes`, so the span must outlive this call. Only functions and methods
  // qualify.
  std::vector<const Symbol*> callables;
  for (const Symbol& node : nodes) {
    if (node.kind == NodeKind::Function || node.kind == NodeKind::Method)
      callables.push_back(&node);
  }
  const size_t shown = std::min<size_t>(callables.size(), 10);
  std::partial_sort(callables.begin(), callables.begin() + static_cast<std::ptrdiff_t>(shown),
                    callables.end(), [](const Symbol* a, const Symbol* b) {
                      // `span_lines` is computed again on each comparison. The order is most
                      // lines, then FQN, then path, so two same-length entries sharing an FQN in
                      // different files still sort the same way on every run.
                      if (stats::span_lines(*a) != stats::span_lines(*b))
                        return stats::span_lines(*a) > stats::span_lines(*b);
                      if (a->fqn != b->fqn) return a->fqn < b->fqn;
                      return a->file_path < b->file_path;
                    });
  std::string out;
  for (size_t i = 0; i < shown; ++i) {
    const Symbol& node = *callables[i];
    out += fmt::format("| `{}` | {} | {} |\n", table::table_cell(text::to_valid_utf8(node.fqn)),
                       stats::span_lines(node),
                       table::table_cell(text::to_valid_utf8(node.file_path)));
  }
  return out;
}

}  // namespace

// Reads node, edge and file counts from the store and returns on the first failure. The graph node
// and edge counts come from the loaded graph, not the store.
ToolOutcome tool_index_status(const ToolContext& ctx, const Json& /*arguments*/) {
  const auto nodes = store::nodes::node_count(ctx.db(), ctx.repo_id());
  if (!nodes) return fail(to_error(nodes.error()));
  const auto edges = store::edges::edge_count(ctx.db(), ctx.repo_id());
  if (!edges) return fail(to_error(edges.error()));
  const auto files = store::files::get_all_files(ctx.db(), ctx.repo_id());
  if (!files) return fail(to_error(files.error()));
  std::string out = fmt::format(
      "## Index Status\n\n- **Files**: {}\n- **Nodes**: {}\n- **Edges**: {}\n"
      "- **Graph nodes**: {}\n- **Graph edges**: {}\n\n### Languages\n",
      files->size(), *nodes, *edges, ctx.graph().node_count(), ctx.graph().digraph.edge_count());
  for (const auto& [language, count] : stats::by_count(files_per_language(*files))) {
    out += fmt::format("- {}: {} files\n", language, count);
  }
  // Config values are printed as they stand; fmt shows the `watch` bool as true or false.
  out += fmt::format("\n### Config\n- Token budget: {}\n- Skeleton detail: {}\n- Watch: {}\n",
                     ctx.config().max_context_tokens, debug_name(ctx.config().skeleton_detail),
                     ctx.config().watch);
  return out;
}

// Builds the report once and caches it under `stats` in `index_reports`. A later call returns the
// cached text without touching the store, and a failed file read caches nothing.
ToolOutcome tool_codebase_stats(const ToolContext& ctx, const Json& /*arguments*/) {
  constexpr std::string_view kReport = "stats";
  if (const auto cached = ctx.index_reports().find(kReport); cached != ctx.index_reports().end()) {
    return cached->second;
  }
  const auto files = store::files::get_all_files(ctx.db(), ctx.repo_id());
  if (!files) return fail(to_error(files.error()));
  const std::span<const Symbol> nodes = ctx.symbols().symbols();
  std::map<std::string, uint64_t> kinds;
  // Symbol kinds are counted from the in-memory symbol table, while the file list above comes from
  // the store.
  for (const Symbol& node : nodes) ++kinds[std::string(to_string(node.kind))];

  std::string out = "## Codebase Statistics\n\n";
  out += overview(*files, nodes.size(), ctx.graph().digraph.edge_count());
  out += "### Files by Language\n\n| Language | Files |\n|----------|-------|\n";
  out += count_table(files_per_language(*files));
  out += "\n### Symbols by Kind\n\n| Kind | Count |\n|------|-------|\n";
  out += count_table(kinds);
  out += "\n### Top 10 PageRank Symbols\n\n| Symbol | PageRank |\n|--------|----------|\n";
  out += pagerank_rows(ctx.graph());
  out += "\n### Largest Functions\n\n| Symbol | Lines | File |\n|--------|-------|------|\n";
  out += largest_function_rows(nodes);
  // emplace never overwrites: if the key is already present, the stored text is returned instead
  // of `out`.
  return ctx.index_reports().emplace(kReport, std::move(out)).first->second;
}

}  // namespace tw::mcp
