/*
 * Finds call paths between two symbols in the code graph and lists each one as numbered steps with
 * locations. Both names are resolved first, and each gets a note when it was chosen among several
 * symbols. traversal::find_path is then asked for paths up to max_depth. The answer is either a
 * not-found line or one block per path.
 */
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/graph/traversal.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

#include <fmt/format.h>

namespace tw::mcp {

ToolOutcome tool_trace_execution_path(const ToolContext& ctx, const Json& arguments) {
  const std::string from_text = args::get_string(arguments, "from").value_or("");
  const std::string to_text = args::get_string(arguments, "to").value_or("");
  // max_depth defaults to 10. Missing names become empty strings and are resolved as they are.
  return execution_path(ctx, from_text, to_text,
                        args::get_count(arguments, "max_depth").value_or(10));
}

ToolOutcome execution_path(const ToolContext& ctx, const std::string& from_text,
                           const std::string& to_text, uint64_t max_depth) {
  TW_TRY(from_choice, ctx.resolve_symbol_choice(from_text));
  TW_TRY(to_choice, ctx.resolve_symbol_choice(to_text));
  const std::string* from = &from_choice.fqn;
  const std::string* to = &to_choice.fqn;
  // The symbols taken for names that stand for several.
  std::string notes;
  // Notes collect for "from" and then for "to", so they appear in that order.
  const auto note_for = [&notes](std::string_view typed,
                                 const name_resolution::Resolution& choice) {
    if (const std::string note = name_resolution::choice_note(typed, choice); !note.empty()) {
      notes += fmt::format("_{}_\n", note);
    }
  };
  note_for(from_text, from_choice);
  note_for(to_text, to_choice);

  const auto paths = traversal::find_path(ctx.graph(), *from, *to, max_depth, false);
  if (paths.empty()) {
    std::string out = fmt::format("No execution path found from `{}` to `{}` within depth {}.",
                                  *from, *to, max_depth);
    // The notes are kept even when no path exists, so the answer still shows which symbols were
    // taken.
    return notes.empty() ? out : out + "\n\n" + notes;
  }
  std::string out = fmt::format("## Execution Path: `{}` -> `{}`\n\n", *from, *to);
  if (!notes.empty()) out += notes + "\n";
  for (size_t p = 0; p < paths.size(); ++p) {
    // Numbered headings appear only when there are several paths; a single path is listed bare.
    if (paths.size() > 1) out += fmt::format("### Path {}\n\n", p + 1);
    const auto& path = paths[p];
    for (size_t i = 0; i < path.size(); ++i) {
      std::string location;
      if (const Symbol* symbol = ctx.symbols().find(path[i].text)) {
        location = fmt::format("{}:{} ({})", symbol->file_path, symbol->span.start_row + 1,
                               to_string(symbol->kind));
      }
      // Every step but the last gets an arrow. A path a, b, c prints "1. `a` ->", "2. `b` ->", "3.
      // `c`". A step with no symbol gets an empty location between the underscores.
      out += fmt::format("{}. `{}`{} _{}_\n", i + 1, path[i].text, i + 1 < path.size() ? " ->" : "",
                         location);
    }
    out += "\n";
  }
  return out;
}

}  // namespace tw::mcp
