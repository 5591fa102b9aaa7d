// The capsule tools: the pipeline's capsule with its impact, and the capsule for a query.
#include "tw/core/config.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/capsule.h"
#include "tw/search/intent.h"
#include "tw/search/pipeline.h"

#include "context_support.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

using namespace context_tools;

// Lower-cases the `intent` argument and matches it against the five intents' words. An absent or
// unknown word gives none, so "DEBUG" selects Debug while "fix" leaves `options.intent` unset.
std::optional<Intent> intent_named(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  const std::string lowered = text::to_lower(*word);
  for (const Intent intent :
       {Intent::Explore, Intent::Debug, Intent::Modify, Intent::Refactor, Intent::Review}) {
    if (lowered == intent::intent_word(intent)) return intent;
  }
  return std::nullopt;
}

}  // namespace

// Runs the whole pipeline for the task, with symbols named in the task leading. The answer is the
// compact capsule, followed by the impact count when there is one and then the breadcrumbs.
ToolOutcome tool_run_pipeline(const ToolContext& ctx, const Json& arguments) {
  const std::string task = args::get_string(arguments, "task").value_or("");
  TW_TRY(files, repo_files(ctx));
  pipeline::PipelineOptions options;
  options.files = &files;
  options.max_tokens = args::get_count(arguments, "max_tokens");
  // `max_tokens` records whether the caller set a limit, while `budget` always has a value,
  // falling back to the configured `max_context_tokens`.
  options.budget = options.max_tokens.value_or(ctx.config().max_context_tokens);
  options.intent = intent_named(args::get_string(arguments, "intent"));
  options.symbols = &ctx.symbols();
  options.leading = name_resolution::named_symbols(ctx.graph(), ctx.symbols(), task);
  auto result =
      pipeline::run_pipeline_ext(ctx.db(), ctx.mutable_graph(), task, ctx.repo_id(), options);
  if (!result) {
    // The answer names the error's kind: "Database error: Failed to get nodes: ...".
    Error error = std::move(result).error();
    error.message = to_string(error);
    return fail(std::move(error));
  }

  // Refills the delivered set with this capsule's FQNs before the text is built.
  refill_delivered(ctx, result->capsule.all_fqns());
  std::string text = result->capsule.to_compact();
  const uint64_t budget = result->capsule.budget;
  // Appends through `append_within` against the capsule's own budget, not the requested one.
  if (result->impact) {
    append_within(text,
                  fmt::format("\nImpact: {} symbols affected\n", result->impact->total_affected),
                  budget);
  }
  std::vector<std::string> fqns;
  std::vector<uint32_t> complexities;
  for (const capsule::CapsuleEntry& pivot : result->capsule.pivots) {
    // Passes at most five pivots to the breadcrumbs, in capsule order. With eight pivots, only the
    // first five FQNs and complexities go in, and the two vectors stay index-aligned.
    if (fqns.size() == 5) break;
    fqns.push_back(pivot.fqn);
    complexities.push_back(pivot.complexity);
  }
  append_within(text, generate_breadcrumbs(result->intent, fqns, complexities), budget);
  return text;
}

// Ranks the query's top 20 nodes under the intent detected from the query itself, then builds a
// capsule within `max_tokens` or the configured default. No impact count or breadcrumbs are added.
ToolOutcome tool_get_context_capsule(const ToolContext& ctx, const Json& arguments) {
  const std::string query = args::get_string(arguments, "query").value_or("");
  const uint64_t budget =
      args::get_count(arguments, "max_tokens").value_or(ctx.config().max_context_tokens);
  const std::vector<ranking::ScoredNode> ranked =
      ranked_search(ctx, query, intent::detect_intent(query), 20);
  TW_TRY(files, repo_files(ctx));
  const capsule::ContextCapsule capsule =
      capsule::build_capsule(ranked, ctx.symbols(), ctx.graph(), budget, files);
  refill_delivered(ctx, capsule.all_fqns());
  return capsule.to_compact();
}

}  // namespace tw::mcp
