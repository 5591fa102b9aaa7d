// `dead-code`: the symbols of an existing index that nothing references, longest first, in the
// console report frame. The listing is the one of the server's dead-code tool and audit: symbols
// whose name appears elsewhere in the repository are shown apart as unsure.
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/graph/traversal.h"
#include "tw/mcp/ansi.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include "index_chain.h"
#include "open_index.h"
#include "shared/agent_files.h"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace tw::cli {
namespace {

using report::bold;
using report::side;

// The most symbols each list holds, and the most rows it prints.
constexpr uint64_t kListed = 500;
constexpr size_t kShownRows = 30;

std::string_view size_colour(uint64_t lines) {
  if (lines > 50) return text(AnsiCode::kRed);
  if (lines > 20) return text(AnsiCode::kYellow);
  return text(AnsiCode::kReset);
}

std::string row(const Symbol& node) {
  const uint64_t lines = traversal::dead_code_lines(node);
  return side(fmt::format("   {}{:>4}{} lines  {} {}  {}{}:{}-{}{}", size_colour(lines), lines,
                          text(AnsiCode::kReset), report::pad_right(to_string(node.kind), 10),
                          report::pad_right(text::visible_controls(node.fqn), 30),
                          text(AnsiCode::kDim), text::visible_controls(node.file_path),
                          node.span.start_row + 1, node.span.end_row + 1, text(AnsiCode::kReset)));
}

// The rows of the first symbols of `list`, then how many of the `total` are left out.
std::string rows(const std::vector<const Symbol*>& list, uint64_t total) {
  std::string out;
  size_t shown = 0;
  for (; shown < list.size() && shown < kShownRows; ++shown) out += row(*list[shown]);
  if (total > shown) {
    out += side(fmt::format("   {}... and {} more{}", text(AnsiCode::kDim), total - shown,
                            text(AnsiCode::kReset)));
  }
  return out;
}

std::string dead_code_report(const search::DeadCode& listing, bool include_exported) {
  // The counts are those of every unreferenced symbol, not of the longest that are listed.
  const uint64_t count = listing.dead_total;
  const uint64_t total = listing.dead_total_lines;
  std::string out = "\n" + report::frame_top("Potentially Dead Code", 37);
  if (!include_exported) {
    out += side(fmt::format(" {}(excluding exported symbols; use --include-exported to show all){}",
                            text(AnsiCode::kDim), text(AnsiCode::kReset)));
  }
  out += side();
  out += side(" " + bold(fmt::format("Found {} unreferenced symbols ({} lines)", count, total)));
  out += side();
  out += rows(listing.dead, count);
  if (!listing.unsure.empty()) {
    out += side();
    out +=
        side(" " + bold(fmt::format("Unsure: {} symbols whose name appears elsewhere in the code",
                                    listing.unsure_total)));
    out += side();
    out += rows(listing.unsure, listing.unsure_total);
  }
  out += side();
  out += side(fmt::format(" {} {}{}{} lines across {} symbols", bold("Total removable:"),
                          text(AnsiCode::kRed), total, text(AnsiCode::kReset), count));
  out += report::frame_bottom() + "\n";
  return out;
}

}  // namespace

CommandResult cmd_dead_code(const CommandArgs& args) {
  TW_TRY(opened, open_existing_index(args.root));
  if (!opened) return fail(CliError{std::string(kNoIndex), {}});
  OpenIndex& index = *opened;
  auto symbols = SymbolTable::read(index.db, index.repo_id);
  if (!symbols) return fail(read_error(index.db_path, symbols.error()));
  const bool include_exported = has_flag(*args.args, "--include-exported");
  // The graph is built while the repository is scanned.
  auto listing = mcp::list_dead_code_in(index.root, index.config,
                                        {.symbols = *symbols,
                                         .exclude_exported = !include_exported,
                                         .exclude_tests = true,
                                         .limit = kListed});
  if (!listing) return fail(from_error(listing.error()));
  return report::print(dead_code_report(*listing, include_exported));
}

}  // namespace tw::cli
