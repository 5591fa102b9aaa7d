#include "tw/core/config.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/graph/centrality.h"
#include "tw/graph/load.h"
#include "tw/index/repo_root.h"
#include "tw/mcp/commands.h"
#include "tw/search/pipeline.h"

#include "index_chain.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tw::cli {

namespace {

constexpr std::string_view kNoIndex = "No index found. Run 'tarn-wick-mcp index' first.";
constexpr std::string_view kDefaultDataDir = ".tarn-wick";

// index.db in the data folder, found without creating anything: the configured folder when it
// stays inside the root, else the default one. None when there is no such file.
std::optional<std::filesystem::path> existing_index(const safe_file::Root& root,
                                                    const std::string& data_dir) {
  std::string rel = data_dir;
  const std::string& base = root.canonical();
  if (std::filesystem::path(rel).is_absolute()) {
    rel = rel.rfind(base + "/", 0) == 0 ? rel.substr(base.size() + 1) : std::string();
  }
  auto resolved =
      rel.empty() ? Result<std::string>(fail(Error::io(EXDEV))) : safe_file::resolve(root, rel);
  const std::string folder = resolved ? *resolved : std::string(kDefaultDataDir);
  const std::filesystem::path db_path = std::filesystem::path(base) / folder / "index.db";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db_path, ec)) return std::nullopt;
  return db_path;
}

CommandResult print_result(const pipeline::PipelineResult& result, bool json) {
  const std::string markdown = result.capsule.to_markdown();
  if (!json) {
    std::string out = "Intent: " + result.intent + "\n\n" + markdown;
    if (result.impact)
      out += fmt::format("Impact: {} symbols affected\n", result.impact->total_affected);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
      return fail(from_error(Error::io(errno)));
    }
    return {};
  }
  nlohmann::json report = {
      {"capsule_markdown", markdown},
      {"impact_total_affected", nullptr},
      {"intent", result.intent},
  };
  if (result.impact) report["impact_total_affected"] = result.impact->total_affected;
  const std::string text = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (std::fprintf(stdout, "%s\n", text.c_str()) < 0) return fail(from_error(Error::io(errno)));
  return {};
}

}  // namespace

CommandResult cmd_search(const CommandArgs& args) {
  const std::string& query = (*args.args)[2];
  auto root = index::resolve_repo_root(args.root);
  if (!root) return fail(from_error(root.error()));
  const Config config = Config::load(root->path);
  auto files = search::RepoFiles::open(root->path, config.max_file_size);
  if (!files) return fail(from_error(files.error()));
  const auto db_path = existing_index(files->root(), config.data_dir);
  if (!db_path) return fail(CliError{std::string(kNoIndex), {}});

  auto db = Database::open(*db_path);
  if (!db) return fail(from_db_error(db.error()));
  const std::string& root_text = root->path.native();
  auto repo_id =
      db->upsert_repo(root->alias, text::is_valid_utf8(root_text) ? root_text : std::string());
  if (!repo_id) return fail(from_db_error(repo_id.error()));
  auto graph = load_graph(*db, *repo_id);
  if (!graph) return fail(from_db_error(graph.error()));
  centrality::compute_pagerank(*graph, static_cast<uint32_t>(config.pagerank_iterations),
                               config.pagerank_damping);

  auto result = pipeline::run_pipeline(*db, *graph, query, *repo_id, *files,
                                       config.max_context_tokens, std::nullopt);
  if (!result) return fail(from_error(result.error()));
  return print_result(*result, has_flag(*args.args, "--json"));
}

}  // namespace tw::cli
