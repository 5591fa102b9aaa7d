// `suggest_context`: the files and symbols worth reading first for a task, with the observations
// saved about it and next steps chosen by the task's intent.
#include "tw/core/table_cell.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/report.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/memory/session.h"
#include "tw/search/hybrid.h"
#include "tw/search/intent.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <vector>

namespace tw::mcp {
namespace {

// Used when `max_suggestions` is absent; the search then asks for twice this many results.
constexpr uint64_t kDefaultSuggestions = 10;
// The most observations recalled from session memory for the task.
constexpr uint64_t kObservations = 5;

// One suggested file: the summed fused scores of its ranked symbols, in rank order.
struct FileScore {
  std::string path;
  double score = 0.0;
  // Views of the FQN text held by the ranked results, so a FileScore should not outlive them.
  std::vector<std::string_view> fqns;
};

// Three tool hints per intent. Explore, and any value the switch does not name, falls through to
// the general list after it.
std::string_view next_steps(Intent intent) {
  switch (intent) {
    case Intent::Debug:
      return "1. Use `expand_context` on the top symbol to see callers/callees\n"
             "2. Use `trace_execution_path` to trace the bug's propagation\n"
             "3. Use `smart_read` on the top file with your query for focused source\n";
    case Intent::Modify:
      return "1. Use `get_architecture_overview` to understand the module structure\n"
             "2. Use `expand_context` to see what interfaces you need to implement\n"
             "3. Use `batch_file_summary` on the suggested files for a quick overview\n";
    case Intent::Refactor:
      return "1. Use `find_dead_code` to identify unused code\n"
             "2. Use `get_impact_graph` on key symbols to understand blast radius\n"
             "3. Use `get_architecture_overview` with show_cycles to find circular deps\n";
    case Intent::Review:
      return "1. Use `context_for_review` with the changed files for full review context\n"
             "2. Use `get_impact_graph` to understand blast radius of changes\n"
             "3. Use `continue_context` to expand any skeletons you need more detail on\n";
    case Intent::Explore:
      break;
  }
  return "1. Use `run_pipeline` for a full context capsule\n"
         "2. Use `get_architecture_overview` for high-level structure\n"
         "3. Use `smart_read` on key files with your query\n";
}

// The files of the ranked results, highest summed score first, ties by path; at most `limit`.
std::vector<FileScore> rank_files(const std::vector<ranking::ScoredNode>& results,
                                  const SymbolTable& symbols, uint64_t limit) {
  std::vector<FileScore> files;
  // Maps a path to its slot in `files`, so each file is pushed once, in the order of its first
  // result.
  std::map<std::string_view, size_t> by_path;
  for (const ranking::ScoredNode& result : results) {
    // A result whose FQN is missing from the symbol table adds nothing to any file.
    const Symbol* node = symbols.find(result.fqn.text);
    if (node == nullptr) continue;
    auto [slot, added] = by_path.try_emplace(node->file_path, files.size());
    if (added) files.push_back({std::string(node->file_path), 0.0, {}});
    FileScore& file = files[slot->second];
    // Results 0.4 and 0.3 in a.cpp and 0.6 in b.cpp give a.cpp 0.7, which ranks ahead of b.cpp at
    // 0.6.
    file.score += result.score;
    file.fqns.push_back(result.fqn.text);
  }
  std::stable_sort(files.begin(), files.end(), [](const FileScore& a, const FileScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path < b.path;
  });
  // The cut comes after sorting, so it keeps the best files. A limit of 0 leaves none.
  if (files.size() > limit) files.resize(limit);
  return files;
}

std::string file_rows(const std::vector<FileScore>& files) {
  std::string out;
  for (const FileScore& file : files) {
    std::string symbols;
    // At most the first three FQNs of the file, in rank order, comma-separated inside one cell.
    for (size_t i = 0; i < file.fqns.size() && i < 3; ++i) {
      if (i > 0) symbols += ", ";
      symbols += fmt::format("`{}`", table::table_cell(file.fqns[i]));
    }
    out += fmt::format("| `{}` | {} | {} |\n", table::table_cell(file.path),
                       cli::report::fixed(file.score, 3), symbols);
  }
  return out;
}

// The first `limit` ranked results; one without a node takes its place but prints nothing.
std::string symbol_lines(const std::vector<ranking::ScoredNode>& results,
                         const SymbolTable& symbols, uint64_t limit) {
  std::string out;
  const size_t shown = static_cast<size_t>(std::min<uint64_t>(results.size(), limit));
  for (size_t i = 0; i < shown; ++i) {
    const Symbol* node = symbols.find(results[i].fqn.text);
    if (node == nullptr) continue;
    out += fmt::format("- `{}` ({}, score: {}) at `{}` L{}\n", results[i].fqn.text,
                       to_string(node->kind), cli::report::fixed(results[i].score, 3),
                       node->file_path, static_cast<uint64_t>(node->span.start_row) + 1);
  }
  return out;
}

}  // namespace

ToolOutcome tool_suggest_context(const ToolContext& ctx, const Json& arguments) {
  // A missing task becomes the empty string, which still goes through intent detection and search.
  const std::string task = args::get_string(arguments, "task").value_or("");
  const uint64_t wanted =
      args::get_count(arguments, "max_suggestions").value_or(kDefaultSuggestions);
  // Twice as many results as suggestions; a count near the top of the range saturates.
  const uint64_t search_limit = wanted > UINT64_MAX / 2 ? UINT64_MAX : wanted * 2;

  // The intent is passed to `hybrid_search` and also picks the next steps at the end of the
  // report.
  const Intent intent = intent::detect_intent(task);
  const auto results =
      hybrid::hybrid_search(ctx.db(), ctx.graph(), task, intent, ctx.repo_id(), search_limit);

  std::string out = fmt::format("## Context Suggestions for: \"{}\"\n\n**Detected intent**: {}\n\n",
                                task, to_string(intent));
  out +=
      "### Suggested Files\n\n| File | Score | Key Symbols |\n"
      "|------|-------|-------------|\n";
  // Files are ranked from all `search_limit` results, but only `wanted` files and at most `wanted`
  // symbols are shown.
  out += file_rows(rank_files(results, ctx.symbols(), wanted));
  out += "\n### Top Symbols\n\n";
  out += symbol_lines(results, ctx.symbols(), wanted);

  // A failed recall, or no memory, counts as no observations.
  const auto session = ctx.session();
  // With no session, the error is wrapped as a DbError so both branches share one Result type. It
  // is never reported, only treated as no observations.
  const auto recalled = session ? (*session)->search_memory(task, kObservations, false)
                                : Result<memory::MemorySearchResult, DbError>(
                                      fail(DbError::text(session.error().message)));
  // The whole section is left out when nothing is recalled.
  if (recalled && !recalled->observations.empty()) {
    out += fmt::format("\n### Related Observations ({} found)\n\n", recalled->observations.size());
    for (const memory::Observation& obs : recalled->observations) {
      // Observation type and content are printed as stored, without table or UTF-8 escaping.
      out += fmt::format("- **[{}]** {}\n", obs.obs_type, obs.content);
    }
  }
  out += "\n### Suggested Next Steps\n\n";
  out += next_steps(intent);
  return out;
}

}  // namespace tw::mcp
