// `trace`, `hot-spots` and `duplicates`: reports over the code graph of an existing index. They
// load the index once, print, and never create the index or its folder.
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/name_resolution.h"
#include "tw/graph/symbol_table.h"
#include "tw/graph/traversal.h"
#include "tw/mcp/ansi.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/search/duplication.h"

#include "loaded_index.h"

#include <fmt/format.h>
#include <span>
#include <string>
#include <vector>

namespace tw::cli {

namespace {

using report::bold;
using report::pad_left;
using report::pad_right;
using report::side;

// Used when a flag is absent or does not parse. The threshold is a fraction, so 0.8 prints as 80%.
constexpr uint64_t kDefaultDepth = 10;
constexpr uint64_t kDefaultLimit = 20;
constexpr double kDefaultThreshold = 0.8;

// Repository text as printed: control characters shown visibly.
std::string shown(std::string_view text) { return text::visible_controls(text); }

// The text when it fits in `width` bytes, else "..." and about its last `width` - 3 bytes (the
// cut moved back to the start of a character).
std::string cut_to_tail(std::string_view text, size_t width) {
  // Example: for a 50-byte text and width 35, start is the character boundary at or before 50 - 32
  // = 18, giving "..." plus bytes 18 to 49. If byte 18 is inside a multibyte character, start
  // moves back and the result grows slightly past 35 bytes.
  if (text.size() <= width) return std::string(text);
  const size_t start = text::floor_char_boundary(text, text.size() - (width - 3));
  return "..." + std::string(text.substr(start));
}

// A missing flag and a value that parse_u64 rejects both give `fallback`, so "--limit abc"
// silently means the default.
uint64_t unsigned_option(const std::vector<std::string>& args, std::string_view flag,
                         uint64_t fallback) {
  const std::optional<std::string> value = get_flag(args, flag);
  const std::optional<uint64_t> parsed = value ? text::parse_u64(*value) : std::nullopt;
  return parsed.value_or(fallback);
}

std::string colored(AnsiCode code, std::string_view content) {
  // The trailing reset keeps the colour from tinting whatever follows.
  return std::string(text(code)) + std::string(content) + std::string(text(AnsiCode::kReset));
}

// "path:line" of the stored symbol with the FQN; empty when none has it.
std::string location_of(const SymbolTable& symbols, std::string_view fqn) {
  const Symbol* found = symbols.find(fqn);
  if (found == nullptr) return {};
  // Rows are stored zero-based. Converting to uint64_t first makes the + 1 happen in 64 bits.
  return fmt::format("{}:{}", shown(found->file_path), uint64_t{found->span.start_row} + 1);
}

std::string trace_path(const std::vector<FQN>& path, const SymbolTable& symbols) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool first_step = i == 0;
    const bool last_step = i + 1 == path.size();
    // First is tested before last, so a one-step path is a single green dot. With three steps the
    // markers are green ●, yellow │ and red ●, with a dim │ connector line between each pair.
    const AnsiCode color =
        first_step ? AnsiCode::kGreen : (last_step ? AnsiCode::kRed : AnsiCode::kYellow);
    const std::string_view marker = first_step || last_step ? "●" : "│";
    out += "  " + colored(color, marker) + " " + colored(color, shown(path[i].text)) + "  " +
           colored(AnsiCode::kDim, location_of(symbols, path[i].text)) + "\n";
    if (!last_step) out += "  " + colored(AnsiCode::kDim, "│") + "\n";
  }
  // The extra newline leaves a blank line after the path.
  return out + "\n";
}

Result<name_resolution::Resolution, CliError> resolve_end(const LoadedIndex& loaded,
                                                          const std::string& typed) {
  std::optional<name_resolution::Resolution> found =
      name_resolution::resolve_name(loaded.graph, loaded.symbols, typed);
  // Fails before any output, because cmd_trace returns this error through TW_TRY.
  if (!found) return fail(CliError{fmt::format("Symbol not found: {}", shown(typed)), {}});
  return std::move(*found);
}

// A dim line naming the symbol taken for a text that stands for several; empty otherwise.
std::string choice_line(const std::string& typed, const name_resolution::Resolution& resolution) {
  const std::string note = name_resolution::choice_note(typed, resolution);
  // An empty note is returned as is, so unambiguous names add no line.
  return note.empty() ? note : colored(AnsiCode::kDim, shown(note)) + "\n";
}

std::string hot_spot_row(size_t rank, const RankedFqn& row, std::string_view kind,
                         const CodeGraph& graph, double reference) {
  // Bars are scaled against the top score, so the first row's bar is full and a row with half that
  // score gets half a bar. A reference of 0 gives an empty bar instead of a division by zero.
  const double ratio = reference > 0.0 ? row.score / reference : 0.0;
  // Long FQNs are cut from the front, keeping their last 35 bytes.
  return side(fmt::format("  {} {} {} {} {:>4} {:>4}  {}{}", pad_right(std::to_string(rank), 4),
                          pad_right(cut_to_tail(shown(row.fqn), 35), 35), pad_right(kind, 10),
                          report::fixed(row.score, 4), graph.digraph.in_degree(row.node),
                          graph.digraph.out_degree(row.node), report::bar(ratio, 15),
                          text(AnsiCode::kReset)));
}

// Only a similarity of at least 1.0 is labelled EXACT; every lower value is SIMILAR with its
// percentage.
bool is_exact(const duplication::DuplicateGroup& group) { return group.similarity >= 1.0; }

std::string percent(double ratio) { return report::fixed(ratio * 100.0, 0); }

std::string duplicate_group(size_t number, const duplication::DuplicateGroup& group) {
  const std::string label =
      is_exact(group) ? colored(AnsiCode::kRed, "EXACT")
                      : colored(AnsiCode::kYellow, "SIMILAR " + percent(group.similarity) + "%");
  std::string out = side(fmt::format(" {}Group {} [{}]{} ({} members)", text(AnsiCode::kBold),
                                     number, label, text(AnsiCode::kReset), group.members.size()));
  for (const duplication::DuplicateMember& member : group.members) {
    // Members are compared with the representative by FQN; a match gets the green star.
    const std::string marker =
        member.fqn == group.representative ? colored(AnsiCode::kGreen, "★") : " ";
    out += side(fmt::format("   {} {}  {:>4} lines  {}", marker,
                            pad_right(cut_to_tail(shown(member.fqn), 45), 45), member.lines,
                            colored(AnsiCode::kDim, shown(member.file_path))));
  }
  return out + side();
}

std::string duplicates_report(const std::vector<duplication::DuplicateGroup>& groups,
                              double threshold) {
  std::string out = "\n" + report::frame_top("Duplicate Detection", 37);
  // Even with no groups, the frame is printed with the threshold that was used.
  if (groups.empty()) {
    out +=
        side() +
        side(fmt::format(" No duplicate functions found (threshold: {}%).", percent(threshold))) +
        side();
    return out + report::frame_bottom() + "\n";
  }
  size_t functions = 0;
  size_t exact = 0;
  uint64_t savings = 0;
  // The savings count assumes the first member of each group stays. For example, members of 10, 12
  // and 8 lines add 20. Exact groups are counted before the skip, so a one-member exact group
  // still counts as exact.
  for (const duplication::DuplicateGroup& group : groups) {
    functions += group.members.size();
    if (is_exact(group)) ++exact;
    if (group.members.size() < 2) continue;
    for (size_t i = 1; i < group.members.size(); ++i) savings += group.members[i].lines;
  }
  out += side(fmt::format(" Threshold: {}%   Found: {} groups ({} functions)", percent(threshold),
                          groups.size(), functions));
  // The split line appears only when there is at least one exact group; the similar count is the
  // rest of the groups.
  if (exact > 0) {
    out += side("   " + colored(AnsiCode::kRed, std::to_string(exact)) + " exact duplicates, " +
                colored(AnsiCode::kYellow, std::to_string(groups.size() - exact)) +
                " similar signatures");
  }
  out += side();
  for (size_t i = 0; i < groups.size(); ++i) out += duplicate_group(i + 1, groups[i]);
  out +=
      side(" " + bold("Potential savings:") + " " +
           colored(AnsiCode::kRed, std::to_string(savings)) + " lines removable by deduplication");
  return out + report::frame_bottom() + "\n";
}

}  // namespace

CommandResult cmd_trace(const CommandArgs& args) {
  const std::vector<std::string> positional = positional_arguments(*args.args);
  const uint64_t depth = unsigned_option(*args.args, "--depth", kDefaultDepth);
  TW_TRY(loaded, open_db_and_graph(args.root));
  // The third and fourth positional arguments are the two ends. Both are resolved before anything
  // is printed, so an unknown name prints only the error.
  TW_TRY(from_choice, resolve_end(loaded, positional[2]));
  TW_TRY(to_choice, resolve_end(loaded, positional[3]));
  const std::string& from = from_choice.fqn;
  const std::string& to = to_choice.fqn;
  std::string out = "\n" + bold("Tracing:") + " " + colored(AnsiCode::kGreen, shown(from)) +
                    " -> " + colored(AnsiCode::kRed, shown(to)) + "\n" +
                    choice_line(positional[2], from_choice) +
                    choice_line(positional[3], to_choice) + "\n";
  // --depth bounds the search. Only the first path returned is shown.
  const auto paths = traversal::find_path(loaded.graph, from, to, depth, false);
  if (paths.empty()) {
    out += colored(AnsiCode::kYellow, fmt::format("No path found within depth {}.", depth)) +
           "\nTry increasing --depth or check that both symbols are connected.\n";
  } else {
    out += trace_path(paths.front(), loaded.symbols);
  }
  return report::print(out);
}

CommandResult cmd_hot_spots(const CommandArgs& args) {
  const uint64_t limit = unsigned_option(*args.args, "--limit", kDefaultLimit);
  TW_TRY(loaded, open_db_and_graph(args.root));
  std::vector<RankedFqn> rows = ranked_fqns(loaded.graph);
  // The title still says "Top {limit}" when fewer rows exist. The 1.0 reference for an empty list
  // is never used, since there are no rows.
  if (rows.size() > limit) rows.resize(limit);
  const double reference = rows.empty() ? 1.0 : rows.front().score;

  std::string out = "\n" + report::frame_top(fmt::format("Hot Spots (Top {})", limit), 40) + side();
  out += side("  " +
              bold(fmt::format("{} {} {} {} {} {}  {}", pad_right("#", 4), pad_right("Symbol", 35),
                               pad_right("Kind", 10), pad_left("PR", 6), pad_left("In", 4),
                               pad_left("Out", 4), pad_right("PageRank", 15))));
  std::string rule;
  // Each "─" is several bytes in UTF-8, so the rule is 80 columns wide but longer than 80 bytes.
  for (int i = 0; i < 80; ++i) rule += "─";
  out += side("  " + rule);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Symbol* found = loaded.symbols.find(rows[i].fqn);
    // An FQN with no stored symbol shows "?" as its kind.
    const std::string_view kind = found == nullptr ? "?" : to_string(found->kind);
    out += hot_spot_row(i + 1, rows[i], kind, loaded.graph, reference);
  }
  out += side() + report::frame_bottom() + "\n";
  return report::print(out);
}

CommandResult cmd_duplicates(const CommandArgs& args) {
  const std::optional<std::string> threshold_text = get_flag(*args.args, "--threshold");
  // A missing or unparsable --threshold falls back to 0.8. The value is given to find_duplicates
  // and printed as a percentage.
  const double threshold =
      (threshold_text ? parse_float(*threshold_text) : std::nullopt).value_or(kDefaultThreshold);
  const uint64_t limit = unsigned_option(*args.args, "--limit", kDefaultLimit);
  TW_TRY(loaded, open_db_and_graph(args.root));
  const auto groups =
      duplication::find_duplicates(loaded.symbols.symbols(), static_cast<size_t>(limit), threshold);
  return report::print(duplicates_report(groups, threshold));
}

}  // namespace tw::cli
