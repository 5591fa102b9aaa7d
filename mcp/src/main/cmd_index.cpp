/*
 * Implements `index` and `bench`, which both run the index chain over the root and print the
 * statistics it returns. `index` first passes the chain's root and config to ensure_claude_md and
 * prints that outcome. `bench` times the whole chain itself and prints either text or, with
 * --json, a JSON object.
 */
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/mcp/claude_md.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/mcp/version.h"

#include "index_chain.h"

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tw::cli {

CommandResult cmd_index(const CommandArgs& args) {
  TW_TRY(indexed, run_index_chain(args.root));
  // Runs only after indexing succeeded; if printing the outcome fails, the command stops before
  // the statistics.
  TW_RETURN_IF_ERROR(print_claude_md_outcome(ensure_claude_md(indexed.root, indexed.config)));
  const index::IndexStats& stats = indexed.stats;
  return report::print(
      fmt::format("Indexing complete:\n"
                  "  Files indexed:   {}\n"
                  "  Files unchanged: {}\n"
                  "  Files skipped:   {}\n"
                  "  Nodes extracted: {}\n"
                  "  Edges extracted: {}\n"
                  "  Duration:        {}ms\n",
                  stats.files_indexed, stats.files_unchanged, stats.files_skipped, stats.nodes,
                  stats.edges, stats.duration_ms));
}

CommandResult cmd_bench(const CommandArgs& args) {
  const auto start = std::chrono::steady_clock::now();
  TW_TRY(indexed, run_index_chain(args.root));
  // Measured around the whole run_index_chain call, whereas stats.duration_ms is the figure the
  // chain reports for itself.
  const auto total_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
  const index::IndexStats& stats = indexed.stats;
  const std::filesystem::path shown(args.root);
  if (!has_flag(*args.args, "--json")) {
    return report::print(
        fmt::format("TarnWick benchmark\n"
                    "  Repo: {}\n"
                    "  Files indexed: {}\n"
                    "  Files unchanged: {}\n"
                    "  Nodes extracted: {}\n"
                    "  Edges extracted: {}\n"
                    "  Index duration: {}ms\n"
                    "  Total duration: {}ms\n",
                    text::visible_controls(shown.native()), stats.files_indexed,
                    stats.files_unchanged, stats.nodes, stats.edges, stats.duration_ms, total_ms));
  }
  // files_skipped and version appear only in this JSON form. The repo path is made valid UTF-8
  // here instead of having its control characters shown.
  const nlohmann::json report = {
      {"edges_extracted", stats.edges},
      {"files_indexed", stats.files_indexed},
      {"files_skipped", stats.files_skipped},
      {"files_unchanged", stats.files_unchanged},
      {"index_duration_ms", stats.duration_ms},
      {"nodes_extracted", stats.nodes},
      {"repo", text::to_valid_utf8(shown.native())},
      {"total_duration_ms", total_ms},
      {"version", kVersion},
  };
  // Indent of 2 with non-ASCII left unescaped; the replace handler substitutes invalid UTF-8
  // instead of throwing during dump.
  return report::print(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tw::cli
