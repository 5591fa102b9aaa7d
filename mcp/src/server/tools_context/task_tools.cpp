// The task-context tools: a task, an error report and a review request packed as whole files.
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/error_trace.h"
#include "tw/search/intent.h"
#include "tw/search/read_language.h"
#include "tw/search/task_context.h"

#include "context_support.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

namespace tw::mcp {
namespace {

using namespace context_tools;

constexpr uint64_t kTaskBudget = 16000;
constexpr uint64_t kDebugBudget = 12000;
constexpr uint64_t kReviewBudget = 12000;

capsule::TaskContextMode task_mode(const std::optional<std::string>& mode) {
  if (mode == "full") return capsule::TaskContextMode::Full;
  if (mode == "skeleton") return capsule::TaskContextMode::Skeleton;
  if (mode == "semantic") return capsule::TaskContextMode::Semantic;
  return capsule::TaskContextMode::Smart;
}

// One packed task: the ranking it was built from and the context.
struct TaskPack {
  std::vector<ranking::ScoredNode> ranked;
  capsule::TaskContext context;
  search::RepoFiles files;
};

// The names of the symbols of the named files, each once, in file then store order (at most
// `kSeedNames`): what a context for those files is searched for.
std::string seed_names(std::span<const std::string> paths, const SymbolTable& nodes,
                       const search::RepoFiles& files) {
  constexpr size_t kSeedNames = 32;
  std::string out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    for (const uint32_t position : nodes.in_file(files.normalize(path))) {
      const Symbol& symbol = nodes.symbols()[position];
      if (symbol.kind == NodeKind::Import || !seen.insert(symbol.name).second) continue;
      if (!out.empty()) out += ' ';
      out += symbol.name;
      if (seen.size() == kSeedNames) return out;
    }
  }
  return out;
}

// With `seed_from_files`, named files seed the ranking with their own symbols; the text alone
// seeds it otherwise (and when the files hold no symbol). The symbols in `leading` lead the
// ranking.
Result<TaskPack> pack_task(const ToolContext& ctx, std::string_view query, Intent intent,
                           uint64_t limit, const capsule::TaskContextRequest& shape,
                           bool seed_from_files, std::span<const std::string> leading = {}) {
  TW_TRY(files, repo_files(ctx));
  const std::string seeds =
      seed_from_files ? seed_names(shape.files_to_modify, ctx.symbols(), files) : std::string();
  std::vector<ranking::ScoredNode> ranked = ranking::led_by(
      ranked_search(ctx, seeds.empty() ? query : std::string_view(seeds), intent, limit), leading);
  capsule::TaskContextRequest request = shape;
  request.task = query;
  request.intent = intent;
  request.ranked = ranked;
  request.indexed = search::stored_languages(ctx.db(), ctx.repo_id());
  const capsule::SkeletonMaker kept_skeleton = [&ctx](std::string_view path,
                                                      const std::string& text, Language language) {
    return ctx.standard_skeleton(path, text, language);
  };
  capsule::TaskContext context =
      capsule::build_task_context(request, ctx.symbols(), ctx.graph(), files, kept_skeleton);
  refill_delivered(ctx, context.all_file_paths());
  return TaskPack{std::move(ranked), std::move(context), std::move(files)};
}

// The path of a trace frame's file without a symbol: the file text without the brackets and
// quote marks around it, behind the package folders of a Java frame (never a namesake at the
// root).
std::string unresolved_path(std::string_view file) {
  error_trace::FrameFile frame = error_trace::frame_file(file);
  return frame.packaged ? std::move(frame.path) : std::string(error_trace::trace_file_path(file));
}

// The trace's frames innermost first: a Python traceback ("most recent call last") writes the
// innermost frame last, other traces write it first.
std::vector<const error_trace::ResolvedLocation*> innermost_first(
    const std::vector<error_trace::ResolvedLocation>& locations, std::string_view text) {
  std::vector<const error_trace::ResolvedLocation*> frames;
  for (const error_trace::ResolvedLocation& location : locations) frames.push_back(&location);
  if (text::to_ascii_lower(text).find("most recent call last") != std::string::npos) {
    std::reverse(frames.begin(), frames.end());
  }
  return frames;
}

// What a trace points at: the symbols of its frames, innermost first, then those its qualified
// frame names stand for ("core::cell::RefCell<T>::borrow_mut"); and the paths of their files in
// that order, then of the frames' files without a symbol (`unresolved_path`), each once.
struct TraceTargets {
  std::vector<std::string> symbols;
  std::vector<std::string> paths;
};

TraceTargets trace_targets(const ToolContext& ctx, std::string_view text,
                           const std::vector<error_trace::ResolvedLocation>& locations) {
  TraceTargets targets;
  const auto add_symbol = [&targets](std::string fqn) {
    if (std::find(targets.symbols.begin(), targets.symbols.end(), fqn) == targets.symbols.end()) {
      targets.symbols.push_back(std::move(fqn));
    }
  };
  const std::vector<const error_trace::ResolvedLocation*> frames = innermost_first(locations, text);
  for (const error_trace::ResolvedLocation* frame : frames) {
    if (frame->node) add_symbol(frame->node->fqn);
  }
  // Names on the lines of located frames are not read again: the frame's file decided them. A
  // frame's name may stand on the line before its file (Go, Rust backtraces).
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const auto located = [&locations](std::string_view line) {
    return std::any_of(locations.begin(), locations.end(), [line](const auto& frame) {
      return line.find(frame.file) != std::string_view::npos;
    });
  };
  std::string unlocated;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (located(lines[i]) || (i + 1 < lines.size() && located(lines[i + 1]))) continue;
    unlocated.append(lines[i]);
    unlocated += '\n';
  }
  for (std::string& fqn : name_resolution::named_symbols(ctx.graph(), ctx.symbols(), unlocated)) {
    add_symbol(std::move(fqn));
  }
  std::unordered_set<std::string> seen;
  const auto add_path = [&](std::string path) {
    if (!path.empty() && seen.insert(path).second) targets.paths.push_back(std::move(path));
  };
  for (const std::string& fqn : targets.symbols) {
    if (const Symbol* symbol = ctx.symbols().find(fqn)) add_path(std::string(symbol->file_path));
  }
  for (const error_trace::ResolvedLocation* frame : frames) {
    if (!frame->node) {
      add_path(!frame->stored_file.empty() ? frame->stored_file : unresolved_path(frame->file));
    }
  }
  return targets;
}

std::string trace_block(const std::vector<error_trace::ResolvedLocation>& locations,
                        const search::RepoFiles& files) {
  if (locations.empty()) return {};
  std::string block = "\n## Error Trace\n\n";
  for (const error_trace::ResolvedLocation& location : locations) {
    if (!location.node) {
      block +=
          fmt::format("- **{}** (no matching symbol)\n", error_trace::written_reference(location));
    } else {
      const error_trace::MatchedNode& node = *location.node;
      const bool holds = error_trace::holds_line(location);
      block += fmt::format("- **{}** -> `{}` ({}, L{}-L{}{})\n",
                           error_trace::written_reference(location), node.fqn, node.kind,
                           node.start_line, node.end_line,
                           holds ? "" : error_trace::span_elsewhere_note(location));
      if (holds) continue;
    }
    // A line between symbols, or in another definition of the frame's function than the one
    // stored: its code, read from the stored file the frame names.
    if (!location.stored_file.empty()) {
      block += error_trace::lines_around(files, location.stored_file, location.line);
    }
  }
  return block;
}

}  // namespace

ToolOutcome tool_context_for_task(const ToolContext& ctx, const Json& arguments) {
  const std::string task = args::get_string(arguments, "task").value_or("");
  const std::vector<std::string> files_to_modify =
      string_list(arguments, "files_to_modify").value_or(std::vector<std::string>());
  const Intent intent = intent::detect_intent(task);
  capsule::TaskContextRequest shape;
  shape.files_to_modify = files_to_modify;
  shape.budget = args::get_count(arguments, "max_tokens").value_or(kTaskBudget);
  shape.mode = task_mode(args::get_string(arguments, "mode"));
  // A symbol the task names as its language writes it leads whatever the other words find.
  const std::vector<std::string> named =
      name_resolution::named_symbols(ctx.graph(), ctx.symbols(), task);
  TW_TRY(pack, pack_task(ctx, task, intent, 30, shape, /*seed_from_files=*/true, named));

  std::string text = args::get_string(arguments, "format") == "markdown"
                         ? pack.context.to_markdown()
                         : pack.context.to_compact();
  append_within(text, related_tests_block(pack.context.all_file_paths(), pack.files.root()),
                shape.budget);
  append_within(text, ranked_breadcrumbs(intent::intent_word(intent), pack.ranked, ctx.symbols()),
                shape.budget);
  return text;
}

ToolOutcome tool_context_for_debug(const ToolContext& ctx, const Json& arguments) {
  const std::string error = args::get_string(arguments, "error").value_or("");
  // Only the locations are shown: the names and the full-text hits of the trace are not needed.
  const std::vector<error_trace::ResolvedLocation> trace =
      error_trace::resolve_locations(error, ctx.symbols());
  // The innermost frame's file and function lead; the frames that called it follow.
  const TraceTargets targets = trace_targets(ctx, error, trace);
  const std::vector<std::string>& paths = targets.paths;

  capsule::TaskContextRequest shape;
  shape.files_to_modify = paths;
  shape.budget = args::get_count(arguments, "max_tokens").value_or(kDebugBudget);
  shape.mode = capsule::TaskContextMode::Full;
  TW_TRY(pack, pack_task(ctx, error, Intent::Debug, 20, shape, /*seed_from_files=*/false,
                         targets.symbols));

  std::string text = pack.context.to_compact();
  append_within(text, trace_block(trace, pack.files), shape.budget);
  append_within(text, related_tests_block(paths, pack.files.root()), shape.budget);
  append_within(text, ranked_breadcrumbs("debug", pack.ranked, ctx.symbols()), shape.budget);
  return text;
}

ToolOutcome tool_context_for_review(const ToolContext& ctx, const Json& arguments) {
  const std::vector<std::string> changed =
      string_list(arguments, "changed_files").value_or(std::vector<std::string>());
  const std::string query = fmt::format("review changes in: {}", fmt::join(changed, ", "));
  capsule::TaskContextRequest shape;
  shape.files_to_modify = changed;
  shape.budget = args::get_count(arguments, "max_tokens").value_or(kReviewBudget);
  shape.mode = capsule::TaskContextMode::Full;
  TW_TRY(pack, pack_task(ctx, query, Intent::Review, 20, shape, /*seed_from_files=*/true));
  std::string text = pack.context.to_compact();
  append_within(text, ranked_breadcrumbs("review", pack.ranked, ctx.symbols()), shape.budget);
  return text;
}

}  // namespace tw::mcp
