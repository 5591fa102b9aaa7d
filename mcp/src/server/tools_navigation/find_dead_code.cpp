#include "tw/core/table_cell.h"
#include "tw/graph/traversal.h"
#include "tw/index/read_policy.h"
#include "tw/index/walk.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"
#include "tw/search/mentions.h"
#include "tw/search/repo_files.h"

#include "server/agent_path.h"
#include "server/tools_navigation/unseen_calls.h"

#include <fmt/format.h>
#include <limits>
#include <optional>
#include <tbb/parallel_invoke.h>

namespace tw::mcp {
namespace {

// What the graph does not see, said with every answer.
std::string dead_means() {
  return fmt::format(
      "\n_Dead means that no edge of the code graph reaches the symbol. {} are not edges: check "
      "before deleting._\n",
      tools_navigation::kUnseenCalls);
}

struct Table {
  uint64_t lines = 0;
  std::string rows;
};

Table table_of(const std::vector<const Symbol*>& symbols) {
  Table table;
  for (const Symbol* symbol : symbols) {
    table.lines += traversal::dead_code_lines(*symbol);
    table.rows += fmt::format("| {} | {} | `{}` | `{}`:L{}-L{} |\n",
                              traversal::dead_code_lines(*symbol), to_string(symbol->kind),
                              table::table_cell(symbol->name), table::table_cell(symbol->file_path),
                              symbol->start_row + 1, symbol->end_row + 1);
  }
  return table;
}

// Every file of the repository that the index's ignore rules keep, not only those it parses: a
// name used from assembly, a template or a build script is used all the same. None when the walk
// fails.
std::optional<std::vector<search::TextFile>> walked_files(const std::filesystem::path& root,
                                                          const Config& config) {
  const Result<index::ReadPolicy> policy =
      index::ReadPolicy::open(root, config.ignore_patterns, config.filter_secrets);
  if (!policy) return std::nullopt;
  auto walked = index::walk_repo(root, policy->walk_options());
  if (!walked) return std::nullopt;
  std::vector<search::TextFile> texts;
  texts.reserve(walked->files.size());
  for (index::WalkEntry& entry : walked->files) {
    texts.push_back({std::move(entry.rel_path), std::move(entry.read_path)});
  }
  return texts;
}

}  // namespace

ToolOutcome McpServer::tool_find_dead_code(const Json& arguments) {
  const bool exclude_exported = args::get_flag(arguments, "exclude_exported").value_or(true);
  const bool exclude_tests = args::get_flag(arguments, "exclude_tests").value_or(true);
  const uint64_t limit = args::get_count(arguments, "limit").value_or(50);
  // Only what the index itself may read is looked into.
  auto files = agent_repo_files(root(), config());
  if (!files) return fail(files.error().message);

  // Every candidate: a symbol whose name another file holds is set apart as unsure, so the
  // longest of the rest come first whatever their number. The graph is searched while the
  // repository is walked.
  std::vector<const Symbol*> candidates;
  std::optional<std::vector<search::TextFile>> texts;
  tbb::parallel_invoke(
      [&] {
        candidates = traversal::find_dead_code(graph_, exclude_exported, exclude_tests, symbols(),
                                               std::numeric_limits<uint64_t>::max());
      },
      [&] { texts = walked_files(root(), config()); });
  if (!texts) {
    // The stored files, read behind the gate.
    auto stored = db_.get_all_files(repo_id_);
    if (!stored) return fail(to_string(stored.error()));
    texts.emplace();
    for (const FileEntry& file : *stored) texts->push_back({file.path, std::string()});
  }
  const std::vector<bool> named = search::named_elsewhere(candidates, *texts, *files);
  std::vector<const Symbol*> dead;
  std::vector<const Symbol*> unsure;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::vector<const Symbol*>& list = named[i] ? unsure : dead;
    if (list.size() < limit) list.push_back(candidates[i]);
  }

  const Table sure = table_of(dead);
  std::string text = fmt::format(
      "## Potentially Dead Code ({} symbols, {} lines)\n\n"
      "| Lines | Kind | Name | File |\n|-------|------|------|------|\n{}",
      dead.size(), sure.lines, sure.rows);
  if (!unsure.empty()) {
    const Table apart = table_of(unsure);
    text += fmt::format(
        "\n## Unsure ({} symbols whose name appears elsewhere in the code)\n\n"
        "| Lines | Kind | Name | File |\n|-------|------|------|------|\n{}",
        unsure.size(), apart.rows);
  }
  return text + dead_means();
}

}  // namespace tw::mcp
