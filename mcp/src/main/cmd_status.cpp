// `status`, `stats` and `gain`: summaries of an existing index. They read the index only (the
// repository registration is the one write) and never create one.
#include "tw/core/language.h"
#include "tw/core/test_path.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/ranked_graph.h"
#include "tw/mcp/ansi.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"

#include "loaded_index.h"
#include "open_index.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::cli {

namespace {

using report::bold;
using report::pad_left;
using report::pad_right;
using report::side;

// One group of a summary: its name, how many it holds and (languages) the lines they hold.
struct Tally {
  std::string name;
  uint64_t count = 0;
  uint64_t lines = 0;
};

// Largest count first, then by name: a stable order where counts tie.
std::vector<Tally> sorted(const std::map<std::string, Tally>& groups) {
  std::vector<Tally> out;
  for (const auto& [name, tally] : groups) out.push_back(tally);
  // The map already yields tallies in name order, so a stable sort on count alone keeps names
  // ascending among ties: c:3, go:3, py:5 come out py, c, go.
  std::stable_sort(out.begin(), out.end(),
                   [](const Tally& a, const Tally& b) { return a.count > b.count; });
  return out;
}

// Groups file rows by language name, counting files and summing their lines; the first visit to a
// name creates a zeroed tally through operator[], which is why the name is copied in each time.
std::vector<Tally> languages_of(const std::vector<FileEntry>& files) {
  std::map<std::string, Tally> groups;
  for (const FileEntry& file : files) {
    const std::string name(to_string(file.language));
    Tally& tally = groups[name];
    tally.name = name;
    ++tally.count;
    tally.lines += file.line_count;
  }
  return sorted(groups);
}

// Counts symbols per kind name in the same way; lines stays 0 here, since only languages report
// lines.
std::vector<Tally> kinds_of(std::span<const Symbol> symbols) {
  std::map<std::string, Tally> groups;
  for (const Symbol& node : symbols) {
    const std::string name(to_string(node.kind));
    Tally& tally = groups[name];
    tally.name = name;
    ++tally.count;
  }
  return sorted(groups);
}

// Repository text as printed: control characters shown visibly.
std::string shown_path(std::string_view path) { return text::visible_controls(path); }

std::string stats_language_lines(const std::vector<Tally>& languages) {
  // Bars are scaled to the first, largest count, so the top language fills all 20 cells: counts 40
  // and 10 give 1.0 and 0.25; the fallback 1 only guards a division that an empty list never
  // reaches.
  const uint64_t reference = languages.empty() ? 1 : languages.front().count;
  std::string out;
  for (const Tally& language : languages) {
    out += side(fmt::format(
        "   {} {:>4} files {:>7} lines  {}{}", pad_right(language.name, 12), language.count,
        language.lines,
        report::bar(static_cast<double>(language.count) / static_cast<double>(reference), 20),
        text(AnsiCode::kReset)));
  }
  return out;
}

std::string stats_top_symbols(const CodeGraph& graph) {
  auto top = ranked_fqns(graph);
  // The list is cut to ten before the empty check, so fewer ranked symbols show as fewer rows and
  // none leaves the section out.
  if (top.size() > 10) top.resize(10);
  if (top.empty()) return {};
  std::string out = side() + side(" " + bold("Top 10 Symbols (PageRank):"));
  const double first = top.front().score;
  for (size_t i = 0; i < top.size(); ++i) {
    // Each bar is relative to the first score: 0.02 and 0.01 give 1.0 and 0.5; a first score of 0
    // gives every row an empty bar, not a division by zero.
    const double ratio = first > 0.0 ? top[i].score / first : 0.0;
    out += side(fmt::format("   {:>2}. {} {}  {}{}", i + 1, pad_right(shown_path(top[i].fqn), 40),
                            report::fixed(top[i].score, 4), report::bar(ratio, 15),
                            text(AnsiCode::kReset)));
  }
  return out;
}

std::string stats_large_functions(std::span<const Symbol> symbols) {
  std::vector<const Symbol*> large;
  for (const Symbol& node : symbols) {
    const bool callable = node.kind == NodeKind::Function || node.kind == NodeKind::Method;
    // Only functions and methods spanning more than 50 rows qualify; pointers into the span are
    // kept, so the symbols must live until the lines are built.
    if (callable && spanned_rows(node.span) > 50) large.push_back(&node);
  }
  if (large.empty()) return {};
  // Longest first, ties broken by name, so the same ten are shown on every run.
  std::sort(large.begin(), large.end(), [](const Symbol* a, const Symbol* b) {
    const uint64_t a_rows = spanned_rows(a->span);
    const uint64_t b_rows = spanned_rows(b->span);
    if (a_rows != b_rows) return a_rows > b_rows;
    return a->fqn < b->fqn;
  });
  std::string out = side() + side(" " + bold("Large Functions (>50 lines):"));
  // Every large function is sorted, but at most ten are printed.
  for (size_t i = 0; i < large.size() && i < 10; ++i) {
    const Symbol& node = *large[i];
    out += side(fmt::format("   {}{:>4}{} lines  {}  {}:{}", text(AnsiCode::kYellow),
                            spanned_rows(node.span), text(AnsiCode::kReset), shown_path(node.fqn),
                            shown_path(node.file_path), uint64_t{node.span.start_row} + 1));
  }
  return out;
}

std::string stats_test_coverage(const std::vector<FileEntry>& files) {
  size_t tests = 0;
  for (const FileEntry& file : files) {
    // The test-path rule is applied to the path in its shown form, with control characters made
    // visible.
    if (test_path::is_test_path(shown_path(file.path))) ++tests;
  }
  // No files gives 0% instead of a division by zero; 3 test files of 12 print 3/12 files (25%).
  const double ratio =
      files.empty() ? 0.0 : static_cast<double>(tests) / static_cast<double>(files.size());
  return side() + side(" " + bold("Test Coverage:") +
                       fmt::format(" {}/{} files ({}%)  {}{}", tests, files.size(),
                                   report::fixed(ratio * 100.0, 0), report::progress_bar(ratio, 20),
                                   text(AnsiCode::kReset)));
}

// The open index with its file records; none, after the missing-index line, without an index.
struct Opened {
  OpenIndex index;
  // All file rows of the repository, read once and shared by every section of the command.
  std::vector<FileEntry> files;
};

Result<std::optional<Opened>, CliError> open_with_files(const std::string& root) {
  TW_TRY(opened, open_existing_index(root));
  // Without an index the missing-index line is printed here and an empty optional returned, so the
  // caller ends successfully with nothing more to print.
  if (!opened) {
    TW_RETURN_IF_ERROR(report::print(std::string(kNoIndex) + "\n"));
    return std::optional<Opened>();
  }
  TW_TRY(files, from_read(*opened, store::files::get_all_files(opened->db, opened->repo_id)));
  return std::optional<Opened>(Opened{std::move(*opened), std::move(files)});
}

uint64_t total_lines(const std::vector<FileEntry>& files) {
  uint64_t lines = 0;
  for (const FileEntry& file : files) lines += file.line_count;
  return lines;
}

}  // namespace

CommandResult cmd_status(const CommandArgs& args) {
  TW_TRY(opened, open_with_files(args.root));
  // The missing-index line is already out; the command still succeeds.
  if (!opened) return {};
  OpenIndex& index = opened->index;
  const std::vector<FileEntry>& files = opened->files;
  // Node and edge counts are separate reads; a failing one stops the command before anything is
  // printed.
  TW_TRY(nodes, from_read(index, store::nodes::node_count(index.db, index.repo_id)));
  TW_TRY(edges, from_read(index, store::edges::edge_count(index.db, index.repo_id)));
  std::string out =
      fmt::format("Index Status for: {}\n  Files:  {}\n  Nodes:  {}\n  Edges:  {}\n  Languages:\n",
                  shown_path(args.root), files.size(), nodes, edges);
  // Languages come largest first, then by name.
  for (const Tally& language : languages_of(files)) {
    out += fmt::format("    {}: {} files\n", language.name, language.count);
  }
  return report::print(out);
}

// Each section of the boxed report is built in turn and the whole is printed once at the end, so a
// failed read prints nothing.
CommandResult cmd_stats(const CommandArgs& args) {
  TW_TRY(opened, open_with_files(args.root));
  if (!opened) return {};
  OpenIndex& index = opened->index;
  const std::vector<FileEntry>& files = opened->files;
  // One read of the symbols serves the ranked graph, the kind tally and the large-function list.
  TW_TRY(symbols, from_read(index, SymbolTable::read(index.db, index.repo_id)));
  const CodeGraph graph = load_ranked_graph(symbols, index.config);

  const uint64_t lines = total_lines(files);
  uint64_t bytes = 0;
  // Byte sizes are summed and shown in KB with one decimal: 1536 bytes prints 1.5 KB.
  for (const FileEntry& file : files) bytes += file.byte_size;
  const std::vector<Tally> kinds = kinds_of(symbols.symbols());
  std::string out = "\n" + report::frame_top("TarnWick Codebase Stats", 33);
  out += side(" " + bold("Repository:") + " " + shown_path(args.root));
  out += side(" " + bold("Total:") +
              fmt::format(" {} files, {} lines, {} KB", files.size(), lines,
                          report::fixed(static_cast<double>(bytes) / 1024.0, 1)));
  out += side() + side(" " + bold("Files by Language:"));
  out += stats_language_lines(languages_of(files));
  out += side() +
         side(" " + bold("Symbols by Kind:") + fmt::format(" ({} total)", symbols.node_count()));
  for (const Tally& kind : kinds) {
    out += side(fmt::format("   {} {:>5}", pad_right(kind.name, 14), kind.count));
  }
  out += stats_top_symbols(graph);
  out += stats_large_functions(symbols.symbols());
  out += stats_test_coverage(files);
  out += report::frame_bottom() + "\n";
  return report::print(out);
}

CommandResult cmd_gain(const CommandArgs& args) {
  TW_TRY(opened, open_with_files(args.root));
  if (!opened) return {};
  OpenIndex& index = opened->index;
  const std::vector<FileEntry>& files = opened->files;
  TW_TRY(nodes, from_read(index, store::nodes::node_count(index.db, index.repo_id)));
  const uint64_t lines = total_lines(files);
  // The reduction is a fixed constant, with four tokens counted per line: 1000 lines give raw
  // 4000, saved 3580 and after 420.
  constexpr double kCombined = 0.895;
  const uint64_t raw = 4 * lines;
  // The cast truncates toward zero, so saved never exceeds raw and after cannot wrap.
  const auto saved = static_cast<uint64_t>(static_cast<double>(raw) * kCombined);
  const uint64_t after = raw - saved;

  const std::string green(text(AnsiCode::kGreen));
  const std::string reset(text(AnsiCode::kReset));
  std::string out = "\n" + report::frame_top("TarnWick Token Savings", 35) + side();
  out += side(" " + bold("Efficiency Meter:"));
  out +=
      side("   " + report::progress_bar(kCombined, 30) + "  " + std::string(text(AnsiCode::kBold)) +
           green + report::fixed(kCombined * 100.0, 0) + "%" + reset + " reduction");
  out += side() + side(" " + bold("Estimated Token Budget:"));
  out += side(fmt::format("   Raw codebase:     {:>8} tokens ({} lines)", raw, lines));
  out += side(fmt::format("   After TarnWick:   {}{:>8}{} tokens", green, after, reset));
  out += side(fmt::format("   {}Saved:             {}{:>8}{} tokens", text(AnsiCode::kBold), green,
                          saved, reset));
  out += side() + side(" " + bold("By Technique:"));
  struct Technique {
    std::string_view label;
    double percent;
    double fraction;
  };
  // Each row carries its percent for the label and the same value as a fraction for the bar; the
  // two are kept equal by hand.
  constexpr Technique kTechniques[] = {{"Skeleton compression", 70, 0.7},
                                       {"Context targeting", 65, 0.65},
                                       {"Combined", 89.5, 0.895}};
  for (const Technique& row : kTechniques) {
    out +=
        side("   " + pad_right(row.label, 22) + " " + pad_left(report::fixed(row.percent, 0), 5) +
             "%  " + report::progress_bar(row.fraction, 20) + reset);
  }
  out += side();
  // The report so far is shown even when the edge count cannot be read.
  TW_RETURN_IF_ERROR(report::print(out));
  // Should this read fail, the frame already printed stays without its index line and bottom
  // border.
  TW_TRY(edges, from_read(index, store::edges::edge_count(index.db, index.repo_id)));
  return report::print(
      side(" " + bold("Index:") +
           fmt::format(" {} files, {} symbols, {} edges", files.size(), nodes, edges)) +
      report::frame_bottom() + "\n");
}

}  // namespace tw::cli
