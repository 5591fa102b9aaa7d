#include "tw/core/config.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/graph/ranked_graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/search/pipeline.h"

#include "index_chain.h"
#include "open_index.h"
#include "shared/agent_files.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tw::cli {

namespace {

CommandResult print_result(const pipeline::PipelineResult& result, bool json) {
  const std::string markdown = result.capsule.to_markdown();
  if (!json) {
    // The capsule quotes repository text: its control characters are shown, not sent to the
    // terminal.
    std::string out = "Intent: " + result.intent + "\n\n" +
                      text::visible_controls(markdown, text::LineBreaks::Keep);
    if (result.impact) {
      out += fmt::format("Impact: {} symbols affected\n", result.impact->total_affected);
    }
    return report::print(out);
  }
  nlohmann::json report = {
      {"capsule_markdown", markdown},
      {"impact_total_affected", nullptr},
      {"intent", result.intent},
  };
  if (result.impact) report["impact_total_affected"] = result.impact->total_affected;
  return report::print(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace

CommandResult cmd_search(const CommandArgs& args) {
  // The first argument that is neither an option nor an option's value, as the usage check took.
  const std::string query = positional_arguments(*args.args)[2];
  TW_TRY(opened, open_existing_index(args.root));
  if (!opened) return fail(CliError{std::string(kNoIndex), {}});
  const Config& config = opened->config;
  Database& db = opened->db;
  const int64_t repo_id = opened->repo_id;
  auto files = mcp::agent_repo_files(opened->root, config);
  if (!files) return fail(from_error(files.error()));

  // One read of the symbols serves both the graph and the capsule.
  auto symbols = SymbolTable::read(db, repo_id);
  if (!symbols) return fail(read_error(opened->db_path, symbols.error()));
  const CodeGraph graph = load_ranked_graph(*symbols, config);

  pipeline::PipelineOptions options;
  options.files = &*files;
  options.budget = config.max_context_tokens;
  options.symbols = &*symbols;
  options.leading = name_resolution::named_symbols(graph, *symbols, query);
  auto result = pipeline::run_pipeline_ext(db, graph, query, repo_id, options);
  if (!result) return fail(read_error(opened->db_path, from_error(result.error())));
  return print_result(*result, has_flag(*args.args, "--json"));
}

}  // namespace tw::cli
