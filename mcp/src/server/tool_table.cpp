// The tool table and the catalogue texts of the advertised tools. A tool is added or changed in
// its own handler file and in its one row here.
#include "server/tool_table.h"

#include "tw/core/text.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/bounds.h"
#include "tw/mcp/tool_handlers.h"

#include "server/routers/navigate_actions.h"
#include "server/routers/remember_actions.h"

#include <array>
#include <fmt/format.h>
#include <initializer_list>
#include <span>
#include <string>

namespace tw::mcp {
namespace {

// The fixed opening of the context tool's description. `context_description` appends the index
// counts, the layer names and the project description after it, in that order.
constexpr std::string_view kContext =
    "Get code context for any task. Returns the RIGHT code at the RIGHT detail level "
    "automatically. ALWAYS call this FIRST before using grep, read, or glob. For bug fixes: "
    "returns full source + call chain + blast radius. For new features: returns full source of "
    "files to edit + skeleton of dependencies. For exploration: returns lightweight skeletons "
    "(signatures only). For code review: returns changed functions + dependents + test files.";
// The search tool's fixed description. `search_description` appends at most two binding names when
// the configuration has any bindings.
constexpr std::string_view kSearch =
    "Find specific code symbols, patterns, or text. Use when you KNOW what you're looking for (a "
    "function name, class, pattern). Returns symbol locations with signatures. Use INSTEAD of "
    "grep -- smarter matching with fuzzy search, camelCase/snake_case awareness, and 'Did you "
    "mean?' suggestions. Pattern queries: 'exported functions returning Promise', 'async "
    "methods', 'unused functions', 'large functions or documented classes'.";
// Ends in "Actions: " because `navigate_description` appends the action list straight after it. It
// compares against this text's length to decide where separators go.
constexpr std::string_view kNavigate =
    "Understand code structure, dependencies, and quality. Use when you need to understand HOW "
    "code connects, not WHAT code does. Actions: ";
// Used as the remember tool's whole description. Its actions are advertised in the `action`
// argument instead.
constexpr std::string_view kRemember =
    "Save and recall observations across sessions. Use 'save' to store an insight or decision "
    "linked to code. Use 'search' to find past observations. Use 'history' to see what you've "
    "queried in this session.";
// The status tool's whole description. `router_status` gives the full report only for a detail of
// exactly "full"; any other value gets the brief status.
constexpr std::string_view kStatus =
    "Check index health and codebase analytics. Use detail='full' for complete analysis "
    "including tribal knowledge risks (complex + undocumented code), language breakdown, top "
    "symbols by importance, and test coverage.";
// Used unchanged; the entry adds the threshold and limit arguments.
constexpr std::string_view kFindDuplicates =
    "Find functions and methods that are potential duplicates. Detects exact duplicates "
    "(identical body) and similar functions (matching signature fingerprint). Useful for "
    "identifying refactoring opportunities.";
// Used unchanged; the entry advertises no arguments at all.
constexpr std::string_view kImproveRules =
    "Analyze the codebase and suggest improvements to .tarn-wick.toml project rules. Validates "
    "existing cross-layer bindings, detects missing naming conventions, and suggests new entry "
    "points. The agent can then edit .tarn-wick.toml to apply improvements.";

// Each of these helpers returns one schema property with its description, so a catalogue entry
// reads as a list of named arguments.
Json text_arg(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}

// A JSON number, which, unlike a count, admits fractions.
Json number_arg(std::string_view description) {
  return {{"type", "number"}, {"description", description}};
}

// A text argument limited to the listed `choices` through the JSON-schema "enum" keyword.
Json choice_arg(Json choices, std::string_view description) {
  return {{"type", "string"}, {"enum", std::move(choices)}, {"description", description}};
}

// Builds the enum array in the order given, which is the order the agent sees.
Json enum_arg(std::initializer_list<std::string_view> values, std::string_view description) {
  Json choices = Json::array();
  for (std::string_view value : values) choices.push_back(value);
  return choice_arg(std::move(choices), description);
}

// A list argument whose items must be strings, used for the file and symbol lists.
Json list_arg(std::string_view description) {
  return {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

// The description and input schema of an advertised tool. The catalogue adds the name and the
// required arguments of its row. The agent reads a description as the tool's own words, so text
// from the repository goes in only labelled and quoted (`text::quoted_data`).
Json tool(std::string description, Json properties) {
  // No "required" list is set here; the catalogue adds it from the row's `required` arguments.
  return {{"description", std::move(description)},
          {"inputSchema", {{"type", "object"}, {"properties", std::move(properties)}}}};
}

// Counts come first when known. For example, files 120, symbols 3400 and edges 9100 add " Indexes
// 120 files, 3400 symbols, 9100 edges.". A null config stops there, with no layers and no
// description.
std::string context_description(const Config* config,
                                const std::optional<tools::IndexCounts>& counts) {
  std::string text(kContext);
  if (counts) {
    text += fmt::format(" Indexes {} files, {} symbols, {} edges.", counts->files, counts->symbols,
                        counts->edges);
  }
  if (config == nullptr) return text;
  const ProjectRules& rules = config->rules;
  if (!rules.layers.empty()) {
    // Joins the layer names in configured order, so layers api, service and store give
    // api→service→store. The result is quoted as one piece of repository data.
    std::string names;
    for (const Layer& layer : rules.layers) {
      if (!names.empty()) names += "\xe2\x86\x92";  // →
      names += layer.name;
    }
    text += fmt::format(" Understands {} layers. Layer names (from .tarn-wick.toml): {}.",
                        rules.layers.size(), text::quoted_data(names));
  }
  // The project description is optional in the rules and, like the layer names, goes in only
  // quoted.
  if (rules.description) {
    text += fmt::format(" Project description (from .tarn-wick.toml): {}.",
                        text::quoted_data(*rules.description));
  }
  return text;
}

std::string search_description(const Config* config) {
  std::string text(kSearch);
  // With no configuration, or one without bindings, the fixed text stands alone.
  if (config == nullptr || config->rules.bindings.empty()) return text;
  const auto& bindings = config->rules.bindings;
  // Names only the first two bindings: bindings a, b and c give "a, b", and a single binding gives
  // just its name.
  std::string names = bindings[0].name;
  if (bindings.size() > 1) names += ", " + bindings[1].name;
  text += fmt::format(" Detects cross-layer calls. Binding names (from .tarn-wick.toml): {}.",
                      text::quoted_data(names));
  return text;
}

// `task` is made required through the row, not here. The defaults named in the descriptions of
// `files`, `mode` and `max_tokens` are text for the agent; this code applies none of them.
Json context_entry(const Config* config, const std::optional<tools::IndexCounts>& counts) {
  return tool(
      context_description(config, counts),
      {{"task", text_arg("What you need to do, or the error to debug. Be specific.")},
       {"files", list_arg("Files you plan to edit (optional \xe2\x80\x94 auto-detected from task "
                          "if not specified)")},
       {"mode", enum_arg({"full", "skeleton", "smart", "semantic"},
                         "'full': complete source for editing. 'skeleton': signatures only for "
                         "exploring. 'smart' (default): auto-detects. 'semantic': ultra-compact "
                         "one-liners.")},
       {"max_tokens", args::count_property("max_tokens", "Token budget (default: 16000)")}});
}

// Takes `counts` only to match `CatalogueEntry`, the function-pointer type of every row's
// catalogue field.
Json search_entry(const Config* config, const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(
      search_description(config),
      {{"query", text_arg("What to search for: a symbol name, a pattern like 'exported functions "
                          "returning Promise', or natural language like 'authentication logic'")},
       {"kind", enum_arg({"function", "method", "class", "struct", "interface", "trait",
                          "type_alias", "enum"},
                         "Filter by symbol kind (optional)")},
       {"limit", args::count_property("limit", "Maximum results (default: 20)")}});
}

// The tool's description, made from the table of actions.
std::string navigate_description() {
  // The first action adds no separator, because nothing has been appended after `kNavigate` yet;
  // each later action adds ", ". For example, actions x and y give "... Actions: x (sx), y (sy).".
  std::string text(kNavigate);
  for (const navigate::Action& action : navigate::actions()) {
    if (text.size() > kNavigate.size()) text += ", ";
    // Each action shows as "name (summary)", using the short summary rather than the description
    // used in the action argument.
    text += fmt::format("{} ({})", action.name, action.summary);
  }
  return text + ".";
}

// A router's `action` argument, made from its table of actions.
template <class Action>
Json action_arg(std::span<const Action> actions) {
  Json choices = Json::array();
  std::string description;
  for (const Action& action : actions) {
    choices.push_back(action.name);
    if (!description.empty()) description += " ";
    description += fmt::format("'{}': {}", action.name, action.description);
  }
  return choice_arg(std::move(choices), description);
}

// The action enum and the tool description both come from `navigate::actions()`, so the two list
// the same actions.
Json navigate_entry(const Config* /*config*/, const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(navigate_description(),
              {{"action", action_arg(navigate::actions())},
               {"symbol", text_arg("Symbol name (for deps, impact)")},
               {"from", text_arg("Source symbol (for trace)")},
               {"to", text_arg("Target symbol (for trace)")},
               {"depth", args::count_property("depth", "Traversal depth (default: 2)")}});
}

// The `action` choices come from `remember::actions()`. `content` serves as the text to save or as
// the search query, depending on the action.
Json remember_entry(const Config* /*config*/, const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(std::string(kRemember),
              {{"action", action_arg(remember::actions())},
               {"content", text_arg("Observation to save (for 'save' action), or search query (for "
                                    "'search' action)")},
               {"symbols", list_arg("Code symbols linked to this observation (for 'save' action)")},
               {"limit", args::count_property("limit", "Max results (default: 10)")}});
}

// Advertises "brief" and "full". The router tests only for "full", so "brief" and a missing detail
// are handled alike.
Json status_entry(const Config* /*config*/, const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(std::string(kStatus),
              {{"detail", enum_arg({"brief", "full"},
                                   "'brief' (default): quick status. 'full': detailed "
                                   "stats with PageRank, dead code count, language "
                                   "breakdown.")}});
}

// The threshold is a number rather than a count, so a fraction such as 0.8 passes the schema.
Json find_duplicates_entry(const Config* /*config*/,
                           const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(
      std::string(kFindDuplicates),
      {{"threshold", number_arg("Minimum similarity (0.0-1.0) to report. Default: 0.8")},
       {"limit", args::count_property(
                     "limit", "Maximum number of duplicate groups to return. Default: 20")}});
}

// An empty properties object: the tool is called without arguments.
Json improve_rules_entry(const Config* /*config*/,
                         const std::optional<tools::IndexCounts>& /*counts*/) {
  return tool(std::string(kImproveRules), Json::object());
}

// Every name "tools/call" accepts; the catalogue advertises the first seven.
constexpr std::array<ToolRow, 38> kToolTable = {{
    {.name = "context",
     .handler = &router_context,
     .required = {{{"task"}}},
     .catalogue = &context_entry,
     .list = {"files", bounds::kMaxListEntries}},
    {.name = "search",
     .handler = &router_search,
     .required = {{{"query"}}},
     .catalogue = &search_entry},
    {.name = "navigate",
     .handler = &router_navigate,
     .required = {{{"action"}}},
     .catalogue = &navigate_entry},
    {.name = "remember",
     .handler = &router_remember,
     .required = {{{"action"}}},
     .catalogue = &remember_entry,
     .searched_text = &remember_searched_text,
     .without_index = true},
    {.name = "status", .handler = &router_status, .catalogue = &status_entry},
    {.name = "find_duplicates",
     .handler = &tool_find_duplicates,
     .catalogue = &find_duplicates_entry},
    {.name = "improve_rules", .handler = &tool_improve_rules, .catalogue = &improve_rules_entry},
    {.name = "run_pipeline",
     .handler = &tool_run_pipeline,
     .required = {{{"task"}}},
     .optional = {{{"max_tokens", ArgKind::Count}, {"intent"}}}},
    {.name = "context_for_task",
     .handler = &tool_context_for_task,
     .required = {{{"task"}}},
     .list = {"files_to_modify", bounds::kMaxListEntries},
     .optional = {{{"files_to_modify", ArgKind::List},
                   {"max_tokens", ArgKind::Count},
                   {"mode"},
                   {"format"}}}},
    {.name = "continue_context",
     .handler = &tool_continue_context,
     .required = {{{"file"}}},
     .list = {"symbols", bounds::kMaxListEntries},
     .optional = {{{"symbols", ArgKind::List}}}},
    {.name = "context_for_debug",
     .handler = &tool_context_for_debug,
     .required = {{{"error"}}},
     .optional = {{{"max_tokens", ArgKind::Count}}}},
    {.name = "context_for_review",
     .handler = &tool_context_for_review,
     .required = {{{"changed_files", ArgKind::List}}},
     .list = {"changed_files", bounds::kMaxListEntries},
     .optional = {{{"max_tokens", ArgKind::Count}}}},
    {.name = "get_context_capsule",
     .handler = &tool_get_context_capsule,
     .required = {{{"query"}}},
     .optional = {{{"max_tokens", ArgKind::Count}}}},
    {.name = "index_status", .handler = &tool_index_status},
    {.name = "codebase_stats", .handler = &tool_codebase_stats},
    {.name = "suggest_context",
     .handler = &tool_suggest_context,
     .required = {{{"task"}}},
     .optional = {{{"max_suggestions", ArgKind::Count}}}},
    {.name = "gain", .handler = &tool_gain, .optional = {{{"scope"}}}, .without_index = true},
    {.name = "query_history",
     .handler = &tool_query_history,
     .optional = {{{"limit", ArgKind::Count}, {"session_only", ArgKind::Flag}}},
     .without_index = true},
    {.name = "search_memory",
     .handler = &tool_search_memory,
     .required = {{{"query"}}},
     .optional = {{{"max_results", ArgKind::Count}, {"include_stale", ArgKind::Flag}}},
     .without_index = true},
    {.name = "save_observation",
     .handler = &tool_save_observation,
     .required = {{{"content"}}},
     .optional = {{{"type"}, {"linked_symbols", ArgKind::List}}},
     .without_index = true},
    {.name = "get_session_context",
     .handler = &tool_get_session_context,
     .optional = {{{"max_results", ArgKind::Count}, {"include_stale", ArgKind::Flag}}},
     .without_index = true},
    {.name = "trace_error", .handler = &tool_trace_error, .required = {{{"error"}}}},
    {.name = "batch_search",
     .handler = &tool_batch_search,
     .required = {{{"queries", ArgKind::List}}},
     .list = {"queries", bounds::kMaxBatchQueries},
     .optional = {{{"limit", ArgKind::Count}}}},
    {.name = "find_patterns",
     .handler = &tool_find_patterns,
     .required = {{{"pattern"}}},
     .optional = {{{"limit", ArgKind::Count}}}},
    {.name = "search_symbols",
     .handler = &tool_search_symbols,
     .required = {{{"query"}}},
     .optional = {{{"kind"}, {"limit", ArgKind::Count}}}},
    {.name = "related_symbols",
     .handler = &tool_related_symbols,
     .required = {{{"symbol"}}},
     .optional = {{{"limit", ArgKind::Count}}}},
    {.name = "find_similar_code",
     .handler = &tool_find_similar_code,
     .required = {{{"symbol"}}},
     .optional = {{{"match_by"}, {"limit", ArgKind::Count}}}},
    {.name = "find_error_handlers",
     .handler = &tool_find_error_handlers,
     .required = {{{"symbol"}}},
     .optional = {{{"scope"}}}},
    {.name = "get_skeleton",
     .handler = &tool_get_skeleton,
     .required = {{{"files", ArgKind::List}}},
     .list = {"files", bounds::kMaxListEntries},
     .optional = {{{"detail"}}},
     .without_index = true},
    {.name = "get_file_summary", .handler = &tool_get_file_summary, .required = {{{"file"}}}},
    {.name = "batch_file_summary",
     .handler = &tool_batch_file_summary,
     .required = {{{"files", ArgKind::List}}},
     .list = {"files", bounds::kMaxListEntries},
     .optional = {{{"include_signatures", ArgKind::Flag},
                   {"include_dependencies", ArgKind::Flag}}}},
    {.name = "expand_context",
     .handler = &tool_expand_context,
     .required = {{{"symbol"}}},
     .optional = {{{"max_tokens", ArgKind::Count}}}},
    {.name = "smart_read",
     .handler = &tool_smart_read,
     .required = {{{"file"}}},
     .optional = {{{"query"}, {"max_tokens", ArgKind::Count}}},
     .without_index = true},
    {.name = "detect_smells", .handler = &tool_detect_smells},
    {.name = "find_dead_code",
     .handler = &tool_find_dead_code,
     .optional = {{{"exclude_exported", ArgKind::Flag},
                   {"exclude_tests", ArgKind::Flag},
                   {"limit", ArgKind::Count}}}},
    {.name = "get_impact_graph",
     .handler = &tool_get_impact_graph,
     .required = {{{"symbol"}}},
     .optional = {{{"depth", ArgKind::Count}, {"direction"}}}},
    {.name = "trace_execution_path",
     .handler = &tool_trace_execution_path,
     .required = {{{"from"}, {"to"}}},
     .optional = {{{"max_depth", ArgKind::Count}}}},
    {.name = "get_architecture_overview",
     .handler = &tool_get_architecture_overview,
     .optional = {{{"show_cycles", ArgKind::Flag}}}},
}};

}  // namespace

// Returns all 38 rows. The first seven carry a catalogue entry; the other 31 are served by
// "tools/call" without being advertised.
std::span<const ToolRow> tool_rows() { return kToolTable; }

// Looks the name up in the server's own table.
const ToolRow* find_tool_row(std::string_view name) { return find_tool_row(kToolTable, name); }

// A linear scan with exact, case-sensitive comparison that returns the first matching row. A name
// such as "Search" finds nothing. The table's names are distinct, so the order of rows affects
// only how long the scan takes.
const ToolRow* find_tool_row(std::span<const ToolRow> rows, std::string_view name) {
  for (const ToolRow& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace tw::mcp
