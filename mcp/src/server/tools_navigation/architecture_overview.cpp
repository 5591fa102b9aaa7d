/*
 * Builds a markdown architecture report from the stored file list, the symbol table and the code
 * graph. architecture_overview reads the files from the store first and returns that error before
 * writing any section. It then appends a per-directory module map, a top-ten PageRank table and,
 * when asked, a cycles summary, in that order. Each section reads only what ctx gives it and
 * shares no state with the others.
 */
#include "tw/core/table_cell.h"
#include "tw/core/text.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/store/files.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <vector>

namespace tw::mcp {
namespace {

// Exported names shown per directory.
constexpr size_t kShownExports = 5;

// Counts for one directory, filled while walking its files.
struct DirectoryStats {
  uint64_t files = 0;
  uint64_t symbols = 0;
  std::vector<std::string_view> exports;  // the first few, in table order
};

std::string module_map(const std::vector<FileEntry>& files, const SymbolTable& symbols) {
  std::map<std::string, DirectoryStats> directories;
  for (const FileEntry& file : files) {
    const std::string path = text::to_valid_utf8(file.path);
    const size_t slash = path.rfind('/');
    // Root-level files group under "."; the path is made valid UTF-8 first, and that same text is
    // used to look up the file's symbols.
    DirectoryStats& stats = directories[slash == std::string::npos ? "." : path.substr(0, slash)];
    ++stats.files;
    for (const uint32_t i : symbols.in_file(path)) {
      const Symbol& symbol = symbols.symbols()[i];
      ++stats.symbols;
      // Every symbol counts, but at most five exported names are kept per directory, the first met
      // in file and symbol-table order.
      if (symbol.is_exported && stats.exports.size() < kShownExports) {
        stats.exports.push_back(symbol.name);
      }
    }
  }
  // Most symbols first, equal counts by directory name.
  std::vector<const std::pair<const std::string, DirectoryStats>*> ranked;
  for (const auto& entry : directories) ranked.push_back(&entry);
  // The map already orders directories by name, and the stable sort keeps that order among equal
  // symbol counts.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto* a, const auto* b) {
    return a->second.symbols > b->second.symbols;
  });
  std::string out =
      "| Directory | Files | Symbols | Key Exports "
      "|\n|-----------|-------|---------|-------------|\n";
  // At most 15 directories are shown.
  for (size_t i = 0; i < ranked.size() && i < 15; ++i) {
    const DirectoryStats& stats = ranked[i]->second;
    std::string exports;
    for (size_t e = 0; e < stats.exports.size(); ++e) {
      if (e > 0) exports += ", ";
      exports += stats.exports[e];
    }
    if (exports.empty()) exports = "-";
    out += fmt::format("| `{}` | {} | {} | {} |\n", table::table_cell(ranked[i]->first),
                       stats.files, stats.symbols, table::table_cell(exports));
  }
  return out;
}

std::string hot_spots(const CodeGraph& graph) {
  std::vector<NodeId> ranked;
  // Only nodes below both the node count and the score count are ranked, so nodes without a score
  // are skipped.
  for (NodeId node = 0; node < graph.node_count() && node < graph.pagerank.size(); ++node) {
    ranked.push_back(node);
  }
  // With no scored node the whole hot-spots section is left out.
  if (ranked.empty()) return {};
  // Highest score first, equal scores by FQN, then in node order: only the first ten are sorted.
  const auto before = [&graph](NodeId a, NodeId b) {
    if (graph.pagerank[a] != graph.pagerank[b]) return graph.pagerank[a] > graph.pagerank[b];
    if (graph.fqn_of(a) != graph.fqn_of(b)) return graph.fqn_of(a) < graph.fqn_of(b);
    return a < b;
  };
  const size_t shown = std::min<size_t>(ranked.size(), 10);
  // Only the first min(n, 10) positions are sorted; the rest stay in unspecified order and are cut
  // next.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                    ranked.end(), before);
  ranked.resize(shown);
  // Scores sum to 1 over every symbol, so on a real tree each is a tiny fraction: they are shown
  // as multiples of the mean score, which tell the rows apart at any size.
  double total = 0.0;
  const size_t scored = std::min<size_t>(graph.node_count(), graph.pagerank.size());
  for (NodeId node = 0; node < scored; ++node) total += graph.pagerank[node];
  // The scored count is at least one here, since an empty ranking returned earlier. With scores
  // 0.4, 0.3, 0.2 and 0.1 the mean is 0.25, so the top row shows 1.60.
  const double mean = total / static_cast<double>(scored);
  std::string out =
      "\n### Hot Spots (Top 10 PageRank)\n\n| Symbol | PageRank (× mean) | In | Out "
      "|\n|--------|----------|-------|------|\n";
  for (NodeId node : ranked) {
    // A zero mean shows every row as 0 instead of dividing by zero.
    const double relative = mean > 0.0 ? graph.pagerank[node] / mean : 0.0;
    out += fmt::format("| `{}` | {} | {} | {} |\n", table::table_cell(graph.fqn_of(node)),
                       cli::report::fixed(relative, 2), graph.digraph.in_degree(node),
                       graph.digraph.out_degree(node));
  }
  return out;
}

std::string cycles_section(const CodeGraph& graph) {
  std::vector<std::vector<FQN>> cycles = graph.find_cycles();
  // Largest cycles come first; the stable sort keeps find_cycles order among equal sizes.
  std::stable_sort(cycles.begin(), cycles.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out = fmt::format("\n### Cycles\n\n**{} cycles** detected\n\n", cycles.size());
  // Runs of equal size are counted: sizes 4, 4, 3 give "4 nodes: 2 cycle(s)" and "3 nodes: 1
  // cycle(s)".
  for (size_t i = 0; i < cycles.size();) {
    size_t j = i;
    while (j < cycles.size() && cycles[j].size() == cycles[i].size()) ++j;
    out += fmt::format("- {} nodes: {} cycle(s)\n", cycles[i].size(), j - i);
    i = j;
  }
  out += "\n";
  // Up to five cycles are listed, each with at most its first three names followed by "-> ...",
  // whatever the cycle's length.
  for (size_t i = 0; i < cycles.size() && i < 5; ++i) {
    std::string head;
    for (size_t k = 0; k < cycles[i].size() && k < 3; ++k) {
      if (k > 0) head += " -> ";
      head += cycles[i][k].text;
    }
    out += fmt::format("{}. {} -> ... ({} nodes)\n", i + 1, head, cycles[i].size());
  }
  return out;
}

}  // namespace

ToolOutcome tool_get_architecture_overview(const ToolContext& ctx, const Json& arguments) {
  // Cycles are shown unless the argument turns them off.
  return architecture_overview(ctx, args::get_flag(arguments, "show_cycles").value_or(true));
}

ToolOutcome architecture_overview(const ToolContext& ctx, bool show_cycles) {
  auto files = store::files::get_all_files(ctx.db(), ctx.repo_id());
  if (!files) return fail(to_error(files.error()));
  std::string out = "## Architecture Overview\n\n### Module Map\n\n";
  out += module_map(*files, ctx.symbols());
  out += hot_spots(ctx.graph());
  if (show_cycles) out += cycles_section(ctx.graph());
  return out;
}

}  // namespace tw::mcp
